// The adapter over the host's callback table: one callable per callback, taken once from the
// host-data record by its version gates. Holds no state that changes after construction but
// the service context.
#pragma once

#include "Services/Host/IApplicationCallbacks.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::host {

// The constructor and destructor are private, so an instance is made through Create and lives by
// its reference count. The set of callbacks is fixed from then on: a host that changes its record
// later has no effect on an existing instance.
class ApplicationCallbacks final : public IApplicationCallbacks {
 public:
  // Owned through `out`. With no record every callback is absent and both flags are false.
  static void Create(ApplicationCallbacks** out, const ZorbelHostData* hostData);

  void Activate(core::IServiceContext* context) override;
  // The context argument is ignored; the reference released is the one kept by Activate.
  void Deactivate(core::IServiceContext* context) override;
  void ReleaseSystemLibrary() override;
  // Always null here, so callers must not use the handle without a test.
  HMODULE SystemLibrary() const override { return nullptr; }
  // Reads `data` before the host does, to check the player type and log the host list, but does
  // not change it.
  ZorbelErrorCode RegisterExtension(const char* extensionId, const char* trust, ZorbelExtensionData* data) override;
  ZorbelErrorCode UnregisterExtension(const char* extensionId) override;
  // The id may be null or empty; both reach the host as null.
  ZorbelErrorCode SetMenu(const char* extensionId, const char* menuPosition, ZorbelMenuItem* firstItem) override;
  ZorbelRequestResult RequestStateChange(const char* extensionId, ZorbelStateChangeData& data) override;
  ZorbelErrorCode AllocateEvalScriptEngine(const char* engineId) override;
  ZorbelErrorCode AllocateEvalScriptEngineType(const char* engineId, ZorbelExtensionPlayerType type) override;
  // When false comes from an absent callback, the scale factor has not been written, so set a
  // default before the call.
  bool GetExtensionScaleFactor(const char* extensionId, float* outScaleFactor) override;
  ZorbelErrorCode DisposeEvalScriptEngine(const char* engineId) override;
  ZorbelErrorCode AddScriptEngineIncludeSearchPath(const char* engineId, const char* path) override;
  ZorbelErrorCode RemoveScriptEngineIncludeSearchPath(const char* engineId, const char* path) override;
  // This class neither copies nor frees the result string; the pointer the host writes goes
  // straight to the caller.
  ZorbelErrorCode EvalScript(const char* engineId, const char* script, char** outResult) override;
  // `context` is handed to the host untouched, along with the completion.
  ZorbelErrorCode EvalScriptAsync(const char* engineId, const char* script, ZorbelEvalScriptAsyncCompletion completion,
                                  void* context) override;
  // True exactly when EvalScriptAsync has a host function to call.
  bool IsAsyncEvalScriptAvailable() override;
  // The host's own switch; it does not promise that the function exists, so a caller that needs
  // both asks both.
  bool IsAsyncEvalScriptEnabled() override;
  // Fails without looking at its arguments, as CloseStream does.
  ZorbelErrorCode StreamWrite(void* streamRef, const void* data, int32_t byteCount) override;
  ZorbelErrorCode CloseStream(void* streamRef, int32_t success) override;
  // The options are ignored, and the player pointer comes back null.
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
  // The handle is not written when the callback is absent.
  ZorbelErrorCode GetAppMainWindow(ZorbelWindowHandle* outWindow) override;
  ZorbelErrorCode SetWindowTitle(const char* extensionId, const char* title) override;
  ZorbelErrorCode GetWindowTitle(const char* extensionId, char** outTitle) override;
  ZorbelErrorCode SaveWindowGeometry(const char* extensionId, const ZorbelWindowGeometryEx* geometry) override;
  ZorbelErrorCode NotifyVerificationResult(const char* extensionId, bool signatureVerified) override;
  ZorbelErrorCode NotifyPanelResult(const char* extensionId, bool hostPanelObtained) override;
  // The flag is a reference, so unlike the pointer outputs it cannot be null.
  ZorbelErrorCode GetIngestEnvironmentStage(bool& outIsStaging) override;
  // Only a call that reached the host can lead to a completion, so check the returned code first.
  ZorbelErrorCode GrendGetKyroAccessTokenAsync(const char* clientId, const char* clientSecret, const char* scope,
                                               bool forceRefresh, ZorbelKyroTokenCompletion completion) override;
  ZorbelErrorCode GrendGetKyroContinueTokenAsync(const char* targetClientId, const char* scope, const char* redirectUri,
                                                 const char* responseType, const char* accessToken,
                                                 ZorbelKyroTokenCompletion completion) override;
  ZorbelErrorCode GrendGetKyroProfileAsync(const char* accessToken, bool forceRefresh,
                                           ZorbelKyroTokenCompletion completion) override;

 private:
  // Reads the record only during construction; the functions it points to must stay callable for
  // as long as this object is used.
  explicit ApplicationCallbacks(const ZorbelHostData* hostData);
  ~ApplicationCallbacks() override;

  // The host's callbacks; null where absent.
  ZorbelRegisterExtensionFn m_registerExtension = nullptr;
  ZorbelUnregisterExtensionFn m_unregisterExtension = nullptr;
  ZorbelSetMenuFn m_setMenu = nullptr;
  ZorbelRequestStateChangeFn m_requestStateChange = nullptr;
  ZorbelAllocateEvalScriptEngineFn m_allocateEvalScriptEngine = nullptr;
  // Taken without a version gate, like the other pointers from the first one down to the
  // eval-script function.
  ZorbelAllocateEvalScriptEngineTypeFn m_allocateEvalScriptEngineType = nullptr;
  ZorbelDisposeEvalScriptEngineFn m_disposeEvalScriptEngine = nullptr;
  ZorbelAddScriptEngineIncludeSearchPathFn m_addScriptEngineIncludeSearchPath = nullptr;
  RemoveScriptEngineIncludeSearchPathFn m_removeScriptEngineIncludeSearchPath = nullptr;
  ZorbelEvalScriptFnType m_evalScript = nullptr;
  // The pointers from here on are version-gated; null means either too old a record or a field the
  // host left empty.
  ZorbelUpdateMenuItemFn m_updateMenuItem = nullptr;
  GetHostCapabilitiesFn m_getHostCapabilities = nullptr;
  GetPanelFn m_getPanel = nullptr;
  EngineAllocatedFn m_engineAllocated = nullptr;
  EngineDisposedFn m_engineDisposed = nullptr;
  GetCurrentKyroUserIdFn m_getCurrentKyroUserId = nullptr;
  GetAppMainWindowFn m_getAppMainWindow = nullptr;
  ZorbelEvalScriptAsyncFnType m_evalScriptAsync = nullptr;
  SetWindowTitleFn m_setWindowTitle = nullptr;
  GetWindowTitleFn m_getWindowTitle = nullptr;
  SaveWindowGeometryFn m_saveWindowGeometry = nullptr;
  NotifyVerificationResultFn m_notifyVerificationResult = nullptr;
  // Gated at version 16, so a host can support async scripts and still lack this one.
  GetExtensionScaleFactorFn m_getExtensionScaleFactor = nullptr;
  NotifyPanelResultFn m_notifyPanelResult = nullptr;
  GetIngestEnvironmentStageFn m_getIngestEnvironmentStage = nullptr;
  GrendGetKyroAccessTokenAsyncFn m_grendGetKyroAccessTokenAsync = nullptr;
  GrendGetKyroContinueTokenAsyncFn m_grendGetKyroContinueTokenAsync = nullptr;
  GrendGetKyroProfileAsyncFn m_grendGetKyroProfileAsync = nullptr;

  // Mirrors whether the async pointer is set; both are written in the constructor only, so they
  // cannot drift apart.
  bool m_asyncEvalScriptAvailable = false;
  // Copied from the host's record from version 14 on.
  bool m_asyncEvalScriptEnabled = false;
  // Held from Activate to Deactivate, and null outside that span.
  kadrel::ZKRef<core::IServiceContext> m_context;
};

}  // namespace quaxo::services::host
