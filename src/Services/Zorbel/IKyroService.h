// The identity service ("quaxo.services.zorbel.IKyroService"): connection, accounts, tokens,
// proxy credentials, logout, user profile and single-sign-on jumps.
//
// An interface with the outside: no part of this library implements or registers it, so
// without an outside implementation every lookup of its key fails. The virtual operations
// keep exactly this order and these argument widths, which an implementation is built
// against; never reorder, insert or retype them.
//
// Texts are zero-terminated UTF-8; an out text is a pointer to a text pointer that the
// service sets and keeps owning. A `ZorbelKyroValue` is a pointer-sized value the library
// passes on without reading it (the second forms take the exported functions' arguments
// unchanged). Every result is the service's own 32-bit code. The exported identity
// functions call the service on the host thread; the extension calls on the identity-request
// thread.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::zorbel {

class IKyroService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.services.zorbel.IKyroService"); }

  virtual int32_t Connect(const char* extensionId, char** outReference) = 0;
  // A null endpoint stands for none.
  virtual int32_t ConnectWithEndpoint(const char* extensionId, const char* endpoint, char** outReference) = 0;
  virtual int32_t Disconnect(const char* extensionId, const char* kyroRef) = 0;
  virtual int32_t FetchAccounts(const char* extensionId, const char* kyroRef, const char* clientId,
                                char** outAccounts) = 0;
  virtual int32_t FetchAccessTokenWithStatus(ZorbelKyroValue value1, ZorbelKyroValue value2, ZorbelKyroValue value3,
                                             ZorbelKyroValue value4, ZorbelKyroValue value5, ZorbelKyroValue value6,
                                             ZorbelKyroValue value7, ZorbelKyroValue value8) = 0;
  virtual int32_t FetchAccessToken(const char* extensionId, const char* kyroRef, const char* clientId,
                                   const char* clientSecret, const char* userAccountGuid,
                                   const char* serviceAccountGuid, const char* scope) = 0;
  virtual int32_t FetchAccessToken(ZorbelKyroValue value1, ZorbelKyroValue value2, ZorbelKyroValue value3,
                                   ZorbelKyroValue value4, ZorbelKyroValue value5, ZorbelKyroValue value6,
                                   ZorbelKyroValue value7, ZorbelKyroValue value8) = 0;
  virtual int32_t FetchContinueToken(ZorbelKyroValue value1, ZorbelKyroValue value2, ZorbelKyroValue value3,
                                     ZorbelKyroValue value4, ZorbelKyroValue value5, ZorbelKyroValue value6,
                                     ZorbelKyroValue value7, ZorbelKyroValue value8, ZorbelKyroValue value9) = 0;
  virtual int32_t FetchContinueToken(const char* extensionId, const char* kyroRef, const char* bearerToken,
                                     const char* targetClientId, const char* redirectUri, const char* scope,
                                     const char* responseType, const char* locale) = 0;
  virtual int32_t SetProxyCredentials(const char* extensionId, const char* proxyUsername,
                                      const char* proxyPassword) = 0;
  virtual int32_t LogoutUser(ZorbelKyroValue value1, ZorbelKyroValue value2, ZorbelKyroValue value3,
                             ZorbelKyroValue value4, ZorbelKyroValue value5) = 0;
  virtual int32_t LogoutUser(const char* extensionId, const char* kyroRef, const char* clientId,
                             const char* userAccountGuid) = 0;
  virtual int32_t FetchUserProfileData(const char* extensionId, const char* kyroRef, const char* userAccountGuid,
                                       char** outProfile) = 0;
  virtual int32_t AttemptSSOJumpWorkflows(const char* extensionId, const char* kyroRef, bool openBrowser,
                                          const char* url, const char* clientId, const char* clientSecret,
                                          const char* scope, const char* userAccountGuid, const char* targetClientId,
                                          const char* targetScope, const char* targetResponseType,
                                          const char* targetLocale) = 0;
  virtual int32_t AttemptSSOJumpWorkflows(ZorbelKyroValue value1, ZorbelKyroValue value2, bool openBrowser,
                                          ZorbelKyroValue value4, ZorbelKyroValue value5, ZorbelKyroValue value6,
                                          ZorbelKyroValue value7, ZorbelKyroValue value8, ZorbelKyroValue value9,
                                          ZorbelKyroValue value10, ZorbelKyroValue value11, ZorbelKyroValue value12,
                                          ZorbelKyroValue value13) = 0;
};

}  // namespace quaxo::services::zorbel
