// The registered host-callback service: forwards every operation to the inner adapter and
// returns its result unchanged, writing the host-callback log lines around the forward (to the
// default log and, while tracing is on, to the recent-log buffer). It also holds the module
// handle of "shcore.dll", loaded when it is made, for the native windows' DPI look-ups.
#pragma once

#include "Services/Host/IApplicationCallbacks.h"
#include "kadrel/base/ZKRef.h"
#include "win32posix/win32.h"

namespace quaxo::services::host {

class ApplicationCallbacks;

class ApplicationCallbacksLogger final : public IApplicationCallbacks {
 public:
  // Builds the adapter over the host data's table, wraps it and loads "shcore.dll"; the
  // wrapper is owned through `out`.
  static void Create(ApplicationCallbacksLogger** out, const ZorbelHostData* hostData);

  // "shcore.dll", or null when it could not be loaded or was released.
  HMODULE SystemLibrary() const override { return m_systemLibrary; }

  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  void ReleaseSystemLibrary() override;
  ZorbelErrorCode RegisterExtension(const char* extensionId, const char* trust, ZorbelExtensionData* data) override;
  ZorbelErrorCode UnregisterExtension(const char* extensionId) override;
  ZorbelErrorCode SetMenu(const char* extensionId, const char* menuPosition, ZorbelMenuItem* firstItem) override;
  ZorbelRequestResult RequestStateChange(const char* extensionId, ZorbelStateChangeData& data) override;
  ZorbelErrorCode AllocateEvalScriptEngine(const char* engineId) override;
  ZorbelErrorCode AllocateEvalScriptEngineType(const char* engineId, ZorbelExtensionPlayerType type) override;
  bool GetExtensionScaleFactor(const char* extensionId, float* outScaleFactor) override;
  ZorbelErrorCode DisposeEvalScriptEngine(const char* engineId) override;
  ZorbelErrorCode AddScriptEngineIncludeSearchPath(const char* engineId, const char* path) override;
  ZorbelErrorCode RemoveScriptEngineIncludeSearchPath(const char* engineId, const char* path) override;
  ZorbelErrorCode EvalScript(const char* engineId, const char* script, char** outResult) override;
  ZorbelErrorCode EvalScriptAsync(const char* engineId, const char* script, ZorbelEvalScriptAsyncCompletion completion,
                                  void* context) override;
  bool IsAsyncEvalScriptAvailable() override;
  bool IsAsyncEvalScriptEnabled() override;
  ZorbelErrorCode StreamWrite(void* streamRef, const void* data, int32_t byteCount) override;
  ZorbelErrorCode CloseStream(void* streamRef, int32_t success) override;
  ZorbelErrorCode AllocatePlayer(void** outPlayer, uint8_t playerOptions) override;
  ZorbelErrorCode DisposePlayer(void* playerRef) override;
  bool IsApplicationLifecyleCallbacksAvailable() override;
  ZorbelErrorCode GetHostCapabilities(ZorbelHostCapabilities* capabilities) override;
  ZorbelErrorCode UpdateMenuItem(const char* extensionId, const char* label, bool enabled, bool checked) override;
  ZorbelErrorCode GetPanel(const char* extensionId, ZorbelWindowHandle* outWindow,
                           ZorbelHtmlViewCallbacks* viewCallbacks) override;
  ZorbelErrorCode EngineAllocated(void* engine) override;
  ZorbelErrorCode EngineDisposed(void* engine) override;
  ZorbelErrorCode GetCurrentKyroUserId(char** outUserId) override;
  ZorbelErrorCode GetAppMainWindow(ZorbelWindowHandle* outWindow) override;
  ZorbelErrorCode SetWindowTitle(const char* extensionId, const char* title) override;
  ZorbelErrorCode GetWindowTitle(const char* extensionId, char** outTitle) override;
  ZorbelErrorCode SaveWindowGeometry(const char* extensionId, const ZorbelWindowGeometryEx* geometry) override;
  ZorbelErrorCode NotifyVerificationResult(const char* extensionId, bool signatureVerified) override;
  ZorbelErrorCode NotifyPanelResult(const char* extensionId, bool hostPanelObtained) override;
  ZorbelErrorCode GetIngestEnvironmentStage(bool& outIsStaging) override;
  ZorbelErrorCode GrendGetKyroAccessTokenAsync(const char* clientId, const char* clientSecret, const char* scope,
                                               bool forceRefresh, ZorbelKyroTokenCompletion completion) override;
  ZorbelErrorCode GrendGetKyroContinueTokenAsync(const char* targetClientId, const char* scope, const char* redirectUri,
                                                 const char* responseType, const char* accessToken,
                                                 ZorbelKyroTokenCompletion completion) override;
  ZorbelErrorCode GrendGetKyroProfileAsync(const char* accessToken, bool forceRefresh,
                                           ZorbelKyroTokenCompletion completion) override;

 private:
  explicit ApplicationCallbacksLogger(ApplicationCallbacks* inner);
  ~ApplicationCallbacksLogger() override;

  kadrel::ZKRef<ApplicationCallbacks> m_inner;
  HMODULE m_systemLibrary = nullptr;
};

}  // namespace quaxo::services::host
