// The host's callback table as a service ("quaxo.internal.IApplicationCallbacks"). Each
// operation that stands for a host callback passes its arguments on unchanged and returns the
// host's result unchanged; a callback the host did not give (a null field, or one beyond the
// record's version) yields its fixed result instead. The table is read once at set-up and
// never changes, so any thread may call; texts handed to the host are valid during the call.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "win32posix/win32.h"

namespace quaxo::services::host {

class IApplicationCallbacks : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.internal.IApplicationCallbacks"); }

  // Frees the system library "shcore.dll" held by the registered object; once, at teardown.
  virtual void ReleaseSystemLibrary() = 0;
  // "shcore.dll" as the registered object holds it, for the native windows' DPI look-ups; null
  // when it was not loaded or was released, and always null for the plain adapter.
  virtual HMODULE SystemLibrary() const = 0;
  // Absent, or an extension that is not HTML: 1.
  virtual ZorbelErrorCode RegisterExtension(const char* extensionId, const char* trust, ZorbelExtensionData* data) = 0;
  // Absent: 47.
  virtual ZorbelErrorCode UnregisterExtension(const char* extensionId) = 0;
  // An empty id is passed as null (the host's main menu). Absent: 3.
  virtual ZorbelErrorCode SetMenu(const char* extensionId, const char* menuPosition, ZorbelMenuItem* firstItem) = 0;
  // Absent: ZorbelRequestFailed (2).
  virtual ZorbelRequestResult RequestStateChange(const char* extensionId, ZorbelStateChangeData& data) = 0;
  // Absent: 4.
  virtual ZorbelErrorCode AllocateEvalScriptEngine(const char* engineId) = 0;
  // Absent: 4.
  virtual ZorbelErrorCode AllocateEvalScriptEngineType(const char* engineId, ZorbelExtensionPlayerType type) = 0;
  // Absent: false, the out value untouched.
  virtual bool GetExtensionScaleFactor(const char* extensionId, float* outScaleFactor) = 0;
  // Absent: 5.
  virtual ZorbelErrorCode DisposeEvalScriptEngine(const char* engineId) = 0;
  // Absent: 48.
  virtual ZorbelErrorCode AddScriptEngineIncludeSearchPath(const char* engineId, const char* path) = 0;
  // Absent: 49.
  virtual ZorbelErrorCode RemoveScriptEngineIncludeSearchPath(const char* engineId, const char* path) = 0;
  // The result text stays the host's; callers copy it at once. Absent: 6.
  virtual ZorbelErrorCode EvalScript(const char* engineId, const char* script, char** outResult) = 0;
  // Absent: 56.
  virtual ZorbelErrorCode EvalScriptAsync(const char* engineId, const char* script,
                                          ZorbelEvalScriptAsyncCompletion completion, void* context) = 0;
  // The host gave ZorbelEvalScriptAsyncFn (record version 11 on).
  virtual bool IsAsyncEvalScriptAvailable() = 0;
  // The host data's asyncEvalScriptEnabled byte (record version 14 on; false before).
  virtual bool IsAsyncEvalScriptEnabled() = 0;
  // Always 13.
  virtual ZorbelErrorCode StreamWrite(void* streamRef, const void* data, int32_t byteCount) = 0;
  // Always 14.
  virtual ZorbelErrorCode CloseStream(void* streamRef, int32_t success) = 0;
  // Sets the out pointer to null; always 11.
  virtual ZorbelErrorCode AllocatePlayer(void** outPlayer, uint8_t playerOptions) = 0;
  // Always 12.
  virtual ZorbelErrorCode DisposePlayer(void* playerRef) = 0;
  // Always false.
  virtual bool IsApplicationLifecyleCallbacksAvailable() = 0;
  // Absent: 16.
  virtual ZorbelErrorCode GetHostCapabilities(ZorbelHostCapabilities* capabilities) = 0;
  // Absent: 15.
  virtual ZorbelErrorCode UpdateMenuItem(const char* extensionId, const char* label, bool enabled, bool checked) = 0;
  // Absent: 17, the out window untouched.
  virtual ZorbelErrorCode GetPanel(const char* extensionId, ZorbelWindowHandle* outWindow,
                                   ZorbelHtmlViewCallbacks* viewCallbacks) = 0;
  // Absent: 18.
  virtual ZorbelErrorCode EngineAllocated(void* engine) = 0;
  // Absent: 19.
  virtual ZorbelErrorCode EngineDisposed(void* engine) = 0;
  // The user id text stays the host's; callers copy it at once. Absent: 53.
  virtual ZorbelErrorCode GetCurrentKyroUserId(char** outUserId) = 0;
  // Absent: 55, the out window untouched.
  virtual ZorbelErrorCode GetAppMainWindow(ZorbelWindowHandle* outWindow) = 0;
  // Absent: 57.
  virtual ZorbelErrorCode SetWindowTitle(const char* extensionId, const char* title) = 0;
  // Absent: 58, the out text untouched.
  virtual ZorbelErrorCode GetWindowTitle(const char* extensionId, char** outTitle) = 0;
  // Absent: 59.
  virtual ZorbelErrorCode SaveWindowGeometry(const char* extensionId, const ZorbelWindowGeometryEx* geometry) = 0;
  // Absent: 60.
  virtual ZorbelErrorCode NotifyVerificationResult(const char* extensionId, bool signatureVerified) = 0;
  // Absent: 61.
  virtual ZorbelErrorCode NotifyPanelResult(const char* extensionId, bool hostPanelObtained) = 0;
  // Absent: 62, and the flag is set to false.
  virtual ZorbelErrorCode GetIngestEnvironmentStage(bool& outIsStaging) = 0;
  // The host gets a copy of the completion; absent: 65 and the completion is never called.
  virtual ZorbelErrorCode GrendGetKyroAccessTokenAsync(const char* clientId, const char* clientSecret,
                                                       const char* scope, bool forceRefresh,
                                                       ZorbelKyroTokenCompletion completion) = 0;
  // Absent: 66.
  virtual ZorbelErrorCode GrendGetKyroContinueTokenAsync(const char* targetClientId, const char* scope,
                                                         const char* redirectUri, const char* responseType,
                                                         const char* accessToken,
                                                         ZorbelKyroTokenCompletion completion) = 0;
  // Absent: 67.
  virtual ZorbelErrorCode GrendGetKyroProfileAsync(const char* accessToken, bool forceRefresh,
                                                   ZorbelKyroTokenCompletion completion) = 0;
};

}  // namespace quaxo::services::host
