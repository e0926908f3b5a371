// The token commands: an extension's access-token, continue-token and profile requests,
// handed to the token-source service ("quaxo.services.zorbel.IGrendService"), whose answer
// comes back later as an application event. Identity-request thread.
//
// Execute returns 0; the result code (1 until Execute) is the host callback's.
#pragma once

#include <cstdint>

#include "Commands/CmdExtensionCall.h"
#include "Commands/CommandSupport.h"
#include "Services/Zorbel/IGrendService.h"

namespace quaxo::commands {

using kadrel::data::IZKString;
using services::core::IServiceContext;

// What a caller sees of an access-token request: it runs Execute and then reads the service's code
// here, without depending on the implementing class.
class CmdGrendKyroFetchAccessToken : public CmdExtensionCall {
 public:
  virtual int32_t GetResultCode() const = 0;
};
class CmdGrendKyroFetchContinueToken : public CmdExtensionCall {
 public:
  virtual int32_t GetResultCode() const = 0;
};
class CmdGrendKyroFetchProfile : public CmdExtensionCall {
 public:
  virtual int32_t GetResultCode() const = 0;
};

// Holds one access-token request from its creation to its execution. The arguments are fixed at
// Create; only the result code changes afterwards.
class CmdGrendKyroFetchAccessTokenImpl final : public CmdGrendKyroFetchAccessToken {
 public:
  static CmdGrendKyroFetchAccessTokenImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                                  const IZKString* clientId, const IZKString* clientSecret,
                                                  const IZKString* scope, bool forceRefresh);
  // Sends the stored arguments each time it is called and overwrites the result code of the call
  // before.
  ZorbelErrorCode Execute() override;
  int32_t GetResultCode() const override { return m_resultCode; }

 private:
  // The constructor and Init are private, so outside code gets a command only through Create and
  // BuildCommand, with Init already run. The parameter list must match the template in
  // CommandSupport.h, or this would befriend a different function and BuildCommand would no longer
  // compile.
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  // Only copies and never checks; absent texts stay null until Init decides whether that is
  // allowed.
  CmdGrendKyroFetchAccessTokenImpl(const IZKString* extensionId, const IZKString* clientId,
                                   const IZKString* clientSecret, const IZKString* scope, bool forceRefresh)
      : m_extensionId(CopyText(extensionId)),
        m_clientId(CopyText(clientId)),
        m_clientSecret(CopyText(clientSecret)),
        m_scope(CopyText(scope)),
        m_forceRefresh(forceRefresh) {}
  // Raises on a missing context or extension id; BuildCommand then releases the command and the
  // caller receives none.
  void Init(IServiceContext* context);

  // Own copies, so the caller may release or change its strings between Create and Execute.
  TextRef m_extensionId, m_clientId, m_clientSecret, m_scope;
  bool m_forceRefresh;
  // Null until Init has run. Execute uses it without a test and relies on BuildCommand having
  // called Init.
  kadrel::ZKRef<services::zorbel::IGrendService> m_service;
  // The starting value differs from success, so a command that has not run cannot be taken for one
  // the service accepted.
  int32_t m_resultCode = 1;
};

// Differs from the access-token command in its required values, the bearer token and the target
// client id, and in having no refresh flag.
class CmdGrendKyroFetchContinueTokenImpl final : public CmdGrendKyroFetchContinueToken {
 public:
  // The extension id is not checked.
  static CmdGrendKyroFetchContinueTokenImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                                    const IZKString* bearerToken, const IZKString* targetClientId,
                                                    const IZKString* redirectUri, const IZKString* scope,
                                                    const IZKString* responseType);
  ZorbelErrorCode Execute() override;
  int32_t GetResultCode() const override { return m_resultCode; }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  // Six parameters of one type: their order must agree with the BuildCommand call in Create, since
  // a swap would still compile.
  CmdGrendKyroFetchContinueTokenImpl(const IZKString* extensionId, const IZKString* bearerToken,
                                     const IZKString* targetClientId, const IZKString* redirectUri,
                                     const IZKString* scope, const IZKString* responseType)
      : m_extensionId(CopyText(extensionId)),
        m_bearerToken(CopyText(bearerToken)),
        m_targetClientId(CopyText(targetClientId)),
        m_redirectUri(CopyText(redirectUri)),
        m_scope(CopyText(scope)),
        m_responseType(CopyText(responseType)) {}
  void Init(IServiceContext* context);

  // Apart from the token and the target client, these may be null when Execute reads them;
  // Utf8OrNull passes that on.
  TextRef m_extensionId, m_bearerToken, m_targetClientId, m_redirectUri, m_scope, m_responseType;
  kadrel::ZKRef<services::zorbel::IGrendService> m_service;
  int32_t m_resultCode = 1;
};

// Holds one profile request; the extension id must be given, the access token need not be.
class CmdGrendKyroFetchProfileImpl final : public CmdGrendKyroFetchProfile {
 public:
  static CmdGrendKyroFetchProfileImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                              const IZKString* accessToken, bool forceRefresh);
  ZorbelErrorCode Execute() override;
  int32_t GetResultCode() const override { return m_resultCode; }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdGrendKyroFetchProfileImpl(const IZKString* extensionId, const IZKString* accessToken, bool forceRefresh)
      : m_extensionId(CopyText(extensionId)), m_accessToken(CopyText(accessToken)), m_forceRefresh(forceRefresh) {}
  void Init(IServiceContext* context);

  TextRef m_extensionId, m_accessToken;
  // Passed to the service unchanged; the command itself caches nothing.
  bool m_forceRefresh;
  kadrel::ZKRef<services::zorbel::IGrendService> m_service;
  int32_t m_resultCode = 1;
};

}  // namespace quaxo::commands
