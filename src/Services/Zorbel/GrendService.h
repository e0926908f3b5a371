// The token-source service: forwards an extension's access-token, continue-token and profile
// requests to the host's asynchronous token callbacks, and turns each answer into the event
// "com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus" for the requesting
// extension.
//
// Requests run on the identity-request thread. The host may call a completion on any thread,
// at any later time, more than once, or never: only its first call counts, and an answer that
// arrives once teardown has begun (or after a later set-up) is dropped. The answer handler
// touches only its own request and hands the event to the exported dispatch, which posts it
// to the host thread. Neither the token texts nor anything made from them is ever logged.
#pragma once

#include "Services/Zorbel/IGrendService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::host {
class IApplicationCallbacks;
}

namespace quaxo::services::zorbel {

class GrendService final : public IGrendService {
 public:
  // Where the token events go: the exported ZorbelDispatchEvent, or a test's recorder.
  using EventSink = ZorbelErrorCode (*)(ZorbelEvent* event);

  // Autoreleased, with empty completion slots.
  static GrendService* Create();
  static GrendService* Create(EventSink sink);

  // Looks up "quaxo.internal.IApplicationCallbacks" (38 "appCallbacks is NULL" without it).
  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  ZorbelErrorCode FetchAccessToken(const char* callerId, const char* clientId, const char* clientSecret,
                                   const char* scope, bool forceRefresh) override;
  ZorbelErrorCode FetchContinueToken(const char* callerId, const char* targetClientId, const char* scope,
                                     const char* redirectUri, const char* responseType,
                                     const char* accessToken) override;
  ZorbelErrorCode FetchProfile(const char* callerId, const char* accessToken, bool forceRefresh) override;

 private:
  explicit GrendService(EventSink sink);
  ~GrendService() override;

  host::IApplicationCallbacks* Callbacks();

  EventSink m_sink;
  kadrel::ZKRef<core::IServiceContext> m_context;
  kadrel::ZKRef<host::IApplicationCallbacks> m_callbacks;
  // The completion of the latest request of each kind (identity-request thread only).
  ZorbelKyroTokenCompletion m_accessTokenCompletion;
  ZorbelKyroTokenCompletion m_continueTokenCompletion;
  ZorbelKyroTokenCompletion m_profileCompletion;
};

}  // namespace quaxo::services::zorbel
