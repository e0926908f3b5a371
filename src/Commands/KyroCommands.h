// The identity commands: ten forward one call each to the identity service
// ("quaxo.services.zorbel.IKyroService", which only an outside implementation registers),
// one asks the host for the current identity user id. The service commands run on the
// identity-request thread, the user-id command on the host thread.
//
// Execute of a service command returns 0 whatever the service answered; its result code
// (1 until Execute) is the service's.
#pragma once

#include <array>
#include <cstdint>

#include "Commands/CmdExtensionCall.h"
#include "Commands/CommandSupport.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Zorbel/IKyroService.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/MutableString.h"

namespace quaxo::services::host {
class IApplicationCallbacks;
}

namespace quaxo::commands {

using kadrel::data::IZKString;
using services::core::IServiceContext;

// The texts of a service command, in the order of its creator, and the service.
template <size_t Count>
class KyroCommandState {
 protected:
  // Passes each argument through CopyText into the slot of the same position. More arguments than
  // Count do not compile, but fewer do and leave the last slots default-initialized, so Count must
  // be kept equal to the number of texts the command's creator takes.
  template <class... Texts>
  explicit KyroCommandState(Texts... texts) : m_texts{CopyText(texts)...} {}

  // Retains the service; with `required`, a lookup that yields nothing fails with 38.
  void LookUpKyro(IServiceContext* context, bool required);
  // May return null for an argument that was missing, which is why the Init methods test it. The
  // index is not checked against Count; it must be below it. The pointer is borrowed from the slot
  // and must not be released by the caller.
  const IZKString* Text(size_t index) const { return m_texts[index].Get(); }
  // The form in which Execute passes a text to the service. The index rule of Text applies here
  // too.
  const char* Utf8(size_t index) const { return Utf8OrNull(m_texts[index].Get()); }

  // Filled by the constructor and not changed afterwards by the commands, so Init checks the same
  // texts that Execute later sends.
  std::array<TextRef, Count> m_texts;
  // Empty until Init runs LookUpKyro; Execute calls through it.
  kadrel::ZKRef<services::zorbel::IKyroService> m_service;
};

// The reference text of a connection (commands of Connect and ConnectWithEndpoint).
class CmdKyroConnect : public CmdExtensionCall {
 public:
  // Borrowed from the command: it stays valid while the command lives and Execute is not run
  // again.
  virtual const IZKString* GetResult() const = 0;
};

// The state base is inherited privately, as no access is written for it, so users of the command
// see the interface and not the stored texts.
class CmdKyroConnectImpl final : public CmdKyroConnect, KyroCommandState<1> {
 public:
  static CmdKyroConnectImpl* Create(IServiceContext* context, const IZKString* extensionId);
  ZorbelErrorCode Execute() override;
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  // Lets BuildCommand reach the private constructor and Init, which leaves Create as the way for
  // outside code to obtain a command. The declaration has to match BuildCommand's real signature:
  // if that changes, this one names a different function and the access is lost. The same holds
  // for the other commands below.
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  explicit CmdKyroConnectImpl(const IZKString* extensionId);
  // Separate from the constructor because it can throw and needs the context, which the command
  // does not keep. It hides nothing virtual: each command has its own Init with its own checks.
  void Init(IServiceContext* context);
  TextRef m_result;
};

// Declares the same getter as CmdKyroConnect but is unrelated to it by type, so code that handles
// both kinds of connection must treat them separately.
class CmdKyroConnectWithEndpoint : public CmdExtensionCall {
 public:
  virtual const IZKString* GetResult() const = 0;
};

// Two texts: 0 is the extension id, 1 the endpoint.
class CmdKyroConnectWithEndpointImpl final : public CmdKyroConnectWithEndpoint, KyroCommandState<2> {
 public:
  // An endpoint of exactly "undefined" is passed as none.
  static CmdKyroConnectWithEndpointImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                                const IZKString* kyroEndpoint);
  ZorbelErrorCode Execute() override;
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdKyroConnectWithEndpointImpl(const IZKString* extensionId, const IZKString* kyroEndpoint);
  void Init(IServiceContext* context);
  TextRef m_result;
};

// The commands whose only result is the service's code.
class CmdKyroResultCode : public CmdExtensionCall {
 public:
  // Tells what the service answered. With an answer of 5, Execute still returns 0 and this gives
  // 5, so a caller that looks at Execute alone misses the failure.
  virtual int32_t GetResultCode() const = 0;
};

// A service command whose result is the service's code.
template <class Interface, size_t Count>
class KyroCodeCommand : public Interface, protected KyroCommandState<Count> {
 public:
  // Implements the getter once for the interfaces derived from CmdKyroResultCode, so the commands
  // built on this template add just Create, Init and Execute.
  int32_t GetResultCode() const override { return m_resultCode; }

 protected:
  // Hands the texts on unchanged. The base is named with its Count because it depends on the
  // template parameter and cannot be found by its bare name here.
  template <class... Texts>
  explicit KyroCodeCommand(Texts... texts) : KyroCommandState<Count>(texts...) {}

  // Starts at a value other than the success code, so a command that never ran, or whose service
  // call threw, does not look successful.
  int32_t m_resultCode = 1;
};

// These interfaces add no members; they exist as separate types so that a command can be told from
// the others by its interface while the code getter is shared.
class CmdKyroDisconnect : public CmdKyroResultCode {};
class CmdKyroFetchAccessToken : public CmdKyroResultCode {};
class CmdKyroFetchContinueToken : public CmdKyroResultCode {};
class CmdKyroLogoutUser : public CmdKyroResultCode {};
class CmdKyroSetProxyCredentials : public CmdKyroResultCode {};
class CmdKyroAttemptSSOJumpWorkflows : public CmdKyroResultCode {};

// Count is 2, for the extension id and the reference. The state base is protected in
// KyroCodeCommand, which is what lets Init and Execute here use the texts and the service.
class CmdKyroDisconnectImpl final : public KyroCodeCommand<CmdKyroDisconnect, 2> {
 public:
  // An empty reference is accepted, a missing one is not.
  static CmdKyroDisconnectImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                       const IZKString* kyroRef);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdKyroDisconnectImpl(const IZKString* extensionId, const IZKString* kyroRef)
      : KyroCodeCommand(extensionId, kyroRef) {}
  void Init(IServiceContext* context);
};

// Has a text beside the code, so it stands apart from CmdKyroResultCode: its code getter looks the
// same but cannot be reached through that base.
class CmdKyroFetchAccounts : public CmdExtensionCall {
 public:
  virtual const IZKString* GetAccounts() const = 0;
  virtual int32_t GetResultCode() const = 0;
};

// Built on the state base directly and not on KyroCodeCommand, which is why it holds its own
// result code and getter.
class CmdKyroFetchAccountsImpl final : public CmdKyroFetchAccounts, KyroCommandState<3> {
 public:
  static CmdKyroFetchAccountsImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                          const IZKString* kyroRef, const IZKString* clientId);
  ZorbelErrorCode Execute() override;
  const IZKString* GetAccounts() const override { return m_accounts.Get(); }
  int32_t GetResultCode() const override { return m_resultCode; }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdKyroFetchAccountsImpl(const IZKString* extensionId, const IZKString* kyroRef, const IZKString* clientId);
  void Init(IServiceContext* context);
  // One object for the command's whole life: Execute appends to it and does not replace it, so a
  // pointer taken from GetAccounts before Execute shows the answer afterwards.
  kadrel::ZKRef<kadrel::data::MutableString> m_accounts;
  int32_t m_resultCode = 1;
};

// Count is 7, one for each text after the context in Create; a new text needs a higher Count, a
// new index in Execute and a place in the service call.
class CmdKyroFetchAccessTokenImpl final : public KyroCodeCommand<CmdKyroFetchAccessToken, 7> {
 public:
  static CmdKyroFetchAccessTokenImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                             const IZKString* kyroRef, const IZKString* clientId,
                                             const IZKString* clientSecret, const IZKString* userAccountGuid,
                                             const IZKString* serviceAccountGuid, const IZKString* scope);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  // Takes the texts as a pack instead of naming seven parameters of one type. Their number is
  // checked only against the upper limit Count, so a text forgotten in Create would not be
  // reported by the compiler.
  template <class... Texts>
  explicit CmdKyroFetchAccessTokenImpl(Texts... texts) : KyroCodeCommand(texts...) {}
  void Init(IServiceContext* context);
};

// Count is 8; the last index is 7, the locale.
class CmdKyroFetchContinueTokenImpl final : public KyroCodeCommand<CmdKyroFetchContinueToken, 8> {
 public:
  // The extension id is not checked.
  static CmdKyroFetchContinueTokenImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                               const IZKString* kyroRef, const IZKString* bearerToken,
                                               const IZKString* targetClientId, const IZKString* redirectUri,
                                               const IZKString* scope, const IZKString* responseType,
                                               const IZKString* locale);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  template <class... Texts>
  explicit CmdKyroFetchContinueTokenImpl(Texts... texts) : KyroCodeCommand(texts...) {}
  void Init(IServiceContext* context);
};

class CmdKyroFetchUserProfileData : public CmdExtensionCall {
 public:
  // Borrowed text that is empty before Execute and remains so when the service supplies no
  // profile. Read it together with the code, since neither one implies the other.
  virtual const IZKString* GetProfile() const = 0;
  virtual int32_t GetResultCode() const = 0;
};

// Same build as the accounts command, with the user account as text 2 where that one has the
// client id.
class CmdKyroFetchUserProfileDataImpl final : public CmdKyroFetchUserProfileData, KyroCommandState<3> {
 public:
  static CmdKyroFetchUserProfileDataImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                                 const IZKString* kyroRef, const IZKString* userAccountGuid);
  ZorbelErrorCode Execute() override;
  const IZKString* GetProfile() const override { return m_profile.Get(); }
  int32_t GetResultCode() const override { return m_resultCode; }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdKyroFetchUserProfileDataImpl(const IZKString* extensionId, const IZKString* kyroRef,
                                  const IZKString* userAccountGuid);
  // Stricter about the service than the accounts command: a lookup that yields nothing throws
  // here.
  void Init(IServiceContext* context);
  kadrel::ZKRef<kadrel::data::MutableString> m_profile;
  int32_t m_resultCode = 1;
};

// Count is 4, with the user account last at index 3.
class CmdKyroLogoutUserImpl final : public KyroCodeCommand<CmdKyroLogoutUser, 4> {
 public:
  static CmdKyroLogoutUserImpl* Create(IServiceContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                                       const IZKString* clientId, const IZKString* userAccountGuid);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  template <class... Texts>
  explicit CmdKyroLogoutUserImpl(Texts... texts) : KyroCodeCommand(texts...) {}
  void Init(IServiceContext* context);
};

// Count is 3: the extension id, then the user name at 1 and the password at 2.
class CmdKyroSetProxyCredentialsImpl final : public KyroCodeCommand<CmdKyroSetProxyCredentials, 3> {
 public:
  // The id and the user name must not be blank; the password may be empty. Writes no log
  // line: the credentials stay out of the log.
  static CmdKyroSetProxyCredentialsImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                                const IZKString* proxyUsername, const IZKString* proxyPassword);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  template <class... Texts>
  explicit CmdKyroSetProxyCredentialsImpl(Texts... texts) : KyroCodeCommand(texts...) {}
  void Init(IServiceContext* context);
};

// Count is 11 although Create takes twelve arguments after the context: the browser flag is an
// object of another type and is held outside the text array.
class CmdKyroAttemptSSOJumpWorkflowsImpl final : public KyroCodeCommand<CmdKyroAttemptSSOJumpWorkflows, 11> {
 public:
  static CmdKyroAttemptSSOJumpWorkflowsImpl* Create(IServiceContext* context, const IZKString* extensionId,
                                                    const IZKString* kyroRef, kadrel::data::IZKBool* openBrowser,
                                                    const IZKString* url, const IZKString* clientId,
                                                    const IZKString* clientSecret, const IZKString* scope,
                                                    const IZKString* userAccountGuid, const IZKString* targetClientId,
                                                    const IZKString* targetScope, const IZKString* targetResponseType,
                                                    const IZKString* targetLocale);
  ZorbelErrorCode Execute() override;

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  // The texts without `openBrowser`, in the creator's order.
  template <class... Texts>
  explicit CmdKyroAttemptSSOJumpWorkflowsImpl(kadrel::data::IZKBool* openBrowser, Texts... texts)
      : KyroCodeCommand(texts...), m_openBrowser(kadrel::IZKType::Retain(openBrowser)) {}
  void Init(IServiceContext* context);
  // Retained at construction, so the flag object outlives the caller's own reference until Execute
  // reads it. It may be empty, which Execute takes as false.
  kadrel::ZKRef<kadrel::data::IZKBool> m_openBrowser;
};

class CmdGetCurrentKyroUserId : public CmdExtensionCall {
 public:
  virtual const IZKString* GetResult() const = 0;
};

// Does without KyroCommandState, as it has no texts and no identity service; it keeps the host's
// callbacks instead.
class CmdGetCurrentKyroUserIdImpl final : public CmdGetCurrentKyroUserId {
 public:
  static CmdGetCurrentKyroUserIdImpl* Create(IServiceContext* context);
  // The host's code (53 without its callback); a host that gave no text fails with the
  // foundation's null-pointer error.
  ZorbelErrorCode Execute() override;
  const IZKString* GetResult() const override { return m_result.Get(); }

 private:
  template <class C, class... A>
  friend C* BuildCommand(IServiceContext*, A&&...);
  CmdGetCurrentKyroUserIdImpl();
  void Init(IServiceContext* context);
  // Set by Init and used by Execute, and held by reference count so the callbacks object stays
  // alive between the two.
  kadrel::ZKRef<services::host::IApplicationCallbacks> m_callbacks;
  // Given a text by the constructor and replaced by Execute, so the pointer from GetResult should
  // be fetched after Execute.
  TextRef m_result;
};

}  // namespace quaxo::commands
