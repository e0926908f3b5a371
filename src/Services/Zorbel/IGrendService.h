// Identity tokens through the host ("quaxo.services.zorbel.IGrendService"): each request goes
// to an asynchronous host callback; the answer returns later as an application event for the
// requesting extension. Results are the host callback's code (65, 66, 67 when it is absent).
#pragma once

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::zorbel {

class IGrendService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.services.zorbel.IGrendService"); }

  virtual ZorbelErrorCode FetchAccessToken(const char* callerId, const char* clientId, const char* clientSecret,
                                           const char* scope, bool forceRefresh) = 0;
  virtual ZorbelErrorCode FetchContinueToken(const char* callerId, const char* targetClientId, const char* scope,
                                             const char* redirectUri, const char* responseType,
                                             const char* accessToken) = 0;
  virtual ZorbelErrorCode FetchProfile(const char* callerId, const char* accessToken, bool forceRefresh) = 0;
};

}  // namespace quaxo::services::zorbel
