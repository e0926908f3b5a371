/*
 * Forwards the system's calls to the functions that the host supplied in its data record. The
 * constructor copies the function pointers, and two flags, out of the record, taking the newer
 * ones only if the record's version is high enough; the record itself is not kept. Each forwarding
 * method then tests its pointer: if it is set, the host's function is called and its result
 * returned as it is, otherwise the caller gets a fixed result, usually with a warning in the log.
 * Streams, players and the lifecycle query have no pointer behind them and give constant answers.
 */
#include "Services/Host/ApplicationCallbacks.h"

#include "Services/Core/IServiceContext.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::host {
namespace {

// Results of absent callbacks that have no name of their own.
constexpr ZorbelErrorCode kPlayerAllocationStub = 11;
// Returned by DisposePlayer on every call, without a warning, as the allocation code above is by
// AllocatePlayer.
constexpr ZorbelErrorCode kPlayerDisposalStub = 12;
// From here on the codes are returned through Absent, so each comes with the warning line.
constexpr ZorbelErrorCode kEngineAllocatedAbsent = 18;
constexpr ZorbelErrorCode kEngineDisposedAbsent = 19;
constexpr ZorbelErrorCode kSetWindowTitleAbsent = 57;
constexpr ZorbelErrorCode kGetWindowTitleAbsent = 58;
constexpr ZorbelErrorCode kSaveWindowGeometryAbsent = 59;
constexpr ZorbelErrorCode kNotifyVerificationResultAbsent = 60;
constexpr ZorbelErrorCode kNotifyPanelResultAbsent = 61;
constexpr ZorbelErrorCode kGetIngestEnvironmentStageAbsent = 62;
constexpr ZorbelErrorCode kGrendAccessTokenAbsent = 65;
constexpr ZorbelErrorCode kGrendContinueTokenAbsent = 66;
constexpr ZorbelErrorCode kGrendProfileAbsent = 67;

// The warning of an absent callback; a failure while logging is ignored.
void WarnAbsent() {
  // The caller is about to return a result code, and a throwing log call must not replace that
  // code with an exception.
  try {
    // The text is the same whether there was no record at all, the record's version was too low or
    // the host left the field null.
    kadrel::util::LogWarn("ZorbelSetup must be called first");
  } catch (...) {
  }
}

// Lets a method warn and return in one statement; the result type follows the argument, so it
// serves error codes and booleans alike.
template <class Result>
Result Absent(Result result) {
  WarnAbsent();
  return result;
}

// The callable of a field whose minimum version the record reaches, else null.
template <class Function>
Function Gated(const ZorbelHostData* hostData, int32_t minimumVersion, Function field) {
  // With version 12, a field of minimum 12 is kept and one of minimum 13 becomes null. A field
  // that is null in a new enough record stays null, so the methods need only the one null test.
  return hostData->version >= minimumVersion ? field : nullptr;
}

}  // namespace

void ApplicationCallbacks::Create(ApplicationCallbacks** out, const ZorbelHostData* hostData) {
  *out = new ApplicationCallbacks(hostData);
}

ApplicationCallbacks::ApplicationCallbacks(const ZorbelHostData* hostData) {
  // Without a record the members keep their initial values from the class: null pointers and false
  // flags.
  if (hostData == nullptr) return;
  const ZorbelHostData* h = hostData;
  // The fields down to the eval-script function are taken whatever the version says.
  m_registerExtension = h->ZorbelRegisterExtension;
  m_unregisterExtension = h->ZorbelUnregisterExtension;
  m_setMenu = h->ZorbelSetMenu;
  m_requestStateChange = h->ZorbelRequestStateChange;
  m_allocateEvalScriptEngine = h->ZorbelAllocateEvalScriptEngine;
  m_allocateEvalScriptEngineType = h->ZorbelAllocateEvalScriptEngineType;
  m_disposeEvalScriptEngine = h->ZorbelDisposeEvalScriptEngine;
  m_addScriptEngineIncludeSearchPath = h->ZorbelAddScriptEngineIncludeSearchPath;
  m_removeScriptEngineIncludeSearchPath = h->RemoveScriptEngineIncludeSearchPath;
  m_evalScript = h->ZorbelEvalScriptFn;
  // The comparison is signed: a negative version reads only the version-0 fields.
  m_updateMenuItem = Gated(h, 1, h->ZorbelUpdateMenuItem);
  m_getHostCapabilities = Gated(h, 2, h->GetHostCapabilities);
  m_getPanel = Gated(h, 3, h->GetPanel);
  m_engineAllocated = Gated(h, 3, h->EngineAllocated);
  m_engineDisposed = Gated(h, 3, h->EngineDisposed);
  m_getCurrentKyroUserId = Gated(h, 5, h->GetCurrentKyroUserId);
  m_getAppMainWindow = Gated(h, 9, h->GetAppMainWindow);
  m_evalScriptAsync = Gated(h, 11, h->ZorbelEvalScriptAsyncFn);
  // Set after the gate, so it is true only for a record of version 11 or higher whose function is
  // not null.
  m_asyncEvalScriptAvailable = m_evalScriptAsync != nullptr;
  m_setWindowTitle = Gated(h, 12, h->SetWindowTitle);
  m_getWindowTitle = Gated(h, 12, h->GetWindowTitle);
  m_saveWindowGeometry = Gated(h, 12, h->SaveWindowGeometry);
  m_notifyVerificationResult = Gated(h, 13, h->NotifyVerificationResult);
  // Independent of the availability flag: a version 14 record with the flag set but no async
  // function gives enabled without available. Below version 14 the result is false whatever the
  // field holds.
  m_asyncEvalScriptEnabled = h->version >= 14 && h->asyncEvalScriptEnabled;
  m_getExtensionScaleFactor = Gated(h, 16, h->GetExtensionScaleFactor);
  m_notifyPanelResult = Gated(h, 17, h->NotifyPanelResult);
  m_getIngestEnvironmentStage = Gated(h, 18, h->GetIngestEnvironmentStage);
  // The three account functions share one gate but are tested one by one later, since a host may
  // fill in only some of them.
  m_grendGetKyroAccessTokenAsync = Gated(h, 19, h->GrendGetKyroAccessTokenAsync);
  m_grendGetKyroContinueTokenAsync = Gated(h, 19, h->GrendGetKyroContinueTokenAsync);
  m_grendGetKyroProfileAsync = Gated(h, 19, h->GrendGetKyroProfileAsync);
}

ApplicationCallbacks::~ApplicationCallbacks() = default;

// The context already retains this service, so retaining the context closes a cycle that lasts
// until Deactivate.
void ApplicationCallbacks::Activate(core::IServiceContext* context) { m_context.ResetRetaining(context); }

// Breaks the cycle made in Activate. The locator checks the context's reference count right after
// this call and logs an error if this reference is still there.
void ApplicationCallbacks::Deactivate(core::IServiceContext*) { m_context.Reset(nullptr); }

// Nothing to release, because SystemLibrary returns null in this class.
void ApplicationCallbacks::ReleaseSystemLibrary() {}

ZorbelErrorCode ApplicationCallbacks::RegisterExtension(const char* extensionId, const char* trust,
                                                        ZorbelExtensionData* data) {
  // A missing callback, null data and a player type other than HTML all give the same code and the
  // same warning, so the caller cannot tell them apart. The null test has to come before the
  // player type is read.
  if (m_registerExtension == nullptr || data == nullptr || data->inPlayerType != ZorbelExtensionPlayerType_HTML)
    return Absent(ZorbelErrorCode_registerExtCallbackNotFound);
  // The loop only writes to the log; if that throws, the rest of the lines are lost but the
  // extension is still registered below.
  try {
    // Two hosts give eight lines, four for each. A null list, or a count of zero or less, gives
    // none.
    for (int32_t index = 0; index < data->hostCount && data->hostList != nullptr; ++index) {
      const ZorbelExtensionHostInfo& host = data->hostList[index];
      kadrel::util::LogInfo("title = \"%s\"", host.title);
      kadrel::util::LogInfo("versionStr = \"%s\"", host.versionStr);
      kadrel::util::LogInfo("lower version %d.%d.%s", host.lower.major, host.lower.minor, host.lower.special);
      kadrel::util::LogInfo("upper version %d.%d.%s", host.upper.major, host.upper.minor, host.upper.special);
    }
  } catch (...) {
  }
  return m_registerExtension(extensionId, trust, data);
}

ZorbelErrorCode ApplicationCallbacks::UnregisterExtension(const char* extensionId) {
  // Returns the code without the warning that RegisterExtension writes.
  if (m_unregisterExtension == nullptr) return ZorbelErrorCode_unregisterExtCallbackNotFound;
  return m_unregisterExtension(extensionId);
}

ZorbelErrorCode ApplicationCallbacks::SetMenu(const char* extensionId, const char* menuPosition,
                                              ZorbelMenuItem* firstItem) {
  if (m_setMenu == nullptr) return Absent(ZorbelErrorCode_setMenuCallbackNotFound);
  // An empty id is turned into null, so the host sees one form for a missing id; the other two
  // arguments pass unchanged.
  return m_setMenu(extensionId == nullptr || *extensionId == '\0' ? nullptr : extensionId, menuPosition, firstItem);
}

ZorbelRequestResult ApplicationCallbacks::RequestStateChange(const char* extensionId, ZorbelStateChangeData& data) {
  // The result type is named here, so the failure constant is returned as a ZorbelRequestResult
  // whatever its own type is.
  if (m_requestStateChange == nullptr) return Absent<ZorbelRequestResult>(ZorbelRequestFailed);
  return m_requestStateChange(extensionId, data);
}

ZorbelErrorCode ApplicationCallbacks::AllocateEvalScriptEngine(const char* engineId) {
  if (m_allocateEvalScriptEngine == nullptr) return Absent(ZorbelErrorCode_allocateEvalScriptEngineCallbackNotFound);
  return m_allocateEvalScriptEngine(engineId);
}

ZorbelErrorCode ApplicationCallbacks::AllocateEvalScriptEngineType(const char* engineId,
                                                                   ZorbelExtensionPlayerType type) {
  // Shares its code with AllocateEvalScriptEngine although the pointers are separate: a host may
  // supply one function and not the other.
  if (m_allocateEvalScriptEngineType == nullptr)
    return Absent(ZorbelErrorCode_allocateEvalScriptEngineCallbackNotFound);
  return m_allocateEvalScriptEngineType(engineId, type);
}

bool ApplicationCallbacks::GetExtensionScaleFactor(const char* extensionId, float* outScaleFactor) {
  // False can also be the host's own answer, so only the warning in the log tells an absent
  // callback from a refusal.
  if (m_getExtensionScaleFactor == nullptr) return Absent(false);
  return m_getExtensionScaleFactor(extensionId, outScaleFactor);
}

ZorbelErrorCode ApplicationCallbacks::DisposeEvalScriptEngine(const char* engineId) {
  if (m_disposeEvalScriptEngine == nullptr) return Absent(ZorbelErrorCode_disposeEvalScriptEngineCallbackNotFound);
  return m_disposeEvalScriptEngine(engineId);
}

ZorbelErrorCode ApplicationCallbacks::AddScriptEngineIncludeSearchPath(const char* engineId, const char* path) {
  // Silent when absent, like the removal below; each of the two has its own code.
  if (m_addScriptEngineIncludeSearchPath == nullptr)
    return ZorbelErrorCode_addScriptEngineIncludeSearchPathCallbackNotFound;
  return m_addScriptEngineIncludeSearchPath(engineId, path);
}

ZorbelErrorCode ApplicationCallbacks::RemoveScriptEngineIncludeSearchPath(const char* engineId, const char* path) {
  if (m_removeScriptEngineIncludeSearchPath == nullptr)
    return ZorbelErrorCode_removeScriptEngineIncludeSearchPathCallbackNotFound;
  return m_removeScriptEngineIncludeSearchPath(engineId, path);
}

ZorbelErrorCode ApplicationCallbacks::EvalScript(const char* engineId, const char* script, char** outResult) {
  // On this path the result pointer is not written, so the caller must look at the code before
  // using it.
  if (m_evalScript == nullptr) return Absent(ZorbelErrorCode_evalScriptCallbackNotFound);
  return m_evalScript(engineId, script, outResult);
}

ZorbelErrorCode ApplicationCallbacks::EvalScriptAsync(const char* engineId, const char* script,
                                                      ZorbelEvalScriptAsyncCompletion completion, void* context) {
  // The completion is not called on this path. A caller that waits for it must take this code as
  // the end of the request.
  if (m_evalScriptAsync == nullptr) return Absent(ZorbelErrorCode_asyncEvalScriptCallbackNotFound);
  return m_evalScriptAsync(engineId, script, completion, context);
}

bool ApplicationCallbacks::IsAsyncEvalScriptAvailable() { return m_asyncEvalScriptAvailable; }

bool ApplicationCallbacks::IsAsyncEvalScriptEnabled() { return m_asyncEvalScriptEnabled; }

// No field of the record is read for streams, so writing and closing give these codes for any
// host, and without a warning.
ZorbelErrorCode ApplicationCallbacks::StreamWrite(void*, const void*, int32_t) {
  return ZorbelErrorCode_streamWriteCallbackNotFound;
}

ZorbelErrorCode ApplicationCallbacks::CloseStream(void*, int32_t) {
  return ZorbelErrorCode_streamCloseCallbackNotFound;
}

ZorbelErrorCode ApplicationCallbacks::AllocatePlayer(void** outPlayer, uint8_t) {
  // Clears the caller's pointer so that it does not keep an old value after the refusal; a null
  // out pointer is accepted.
  if (outPlayer != nullptr) *outPlayer = nullptr;
  return kPlayerAllocationStub;
}

ZorbelErrorCode ApplicationCallbacks::DisposePlayer(void*) { return kPlayerDisposalStub; }

// Constant, whatever version the host's record has.
bool ApplicationCallbacks::IsApplicationLifecyleCallbacksAvailable() { return false; }

ZorbelErrorCode ApplicationCallbacks::GetHostCapabilities(ZorbelHostCapabilities* capabilities) {
  // The capabilities record is left as the caller passed it when there is no callback.
  if (m_getHostCapabilities == nullptr) return Absent(ZorbelErrorCode_getHostCapabilitiesCallbackNotFound);
  return m_getHostCapabilities(capabilities);
}

ZorbelErrorCode ApplicationCallbacks::UpdateMenuItem(const char* extensionId, const char* label, bool enabled,
                                                     bool checked) {
  if (m_updateMenuItem == nullptr) return Absent(ZorbelErrorCode_updateMenuItemCallbackNotFound);
  return m_updateMenuItem(extensionId, label, enabled, checked);
}

ZorbelErrorCode ApplicationCallbacks::GetPanel(const char* extensionId, ZorbelWindowHandle* outWindow,
                                               ZorbelHtmlViewCallbacks* viewCallbacks) {
  // Absent for a host below version 3; neither the window handle nor the view callbacks are
  // touched then.
  if (m_getPanel == nullptr) return Absent(ZorbelErrorCode_getPanelCallbackNotFound);
  return m_getPanel(extensionId, outWindow, viewCallbacks);
}

ZorbelErrorCode ApplicationCallbacks::EngineAllocated(void* engine) {
  // This notification and the one for disposal are gated at the same version but tested
  // separately, so one may reach the host without the other.
  if (m_engineAllocated == nullptr) return Absent(kEngineAllocatedAbsent);
  return m_engineAllocated(engine);
}

ZorbelErrorCode ApplicationCallbacks::EngineDisposed(void* engine) {
  if (m_engineDisposed == nullptr) return Absent(kEngineDisposedAbsent);
  return m_engineDisposed(engine);
}

ZorbelErrorCode ApplicationCallbacks::GetCurrentKyroUserId(char** outUserId) {
  if (m_getCurrentKyroUserId == nullptr) return Absent(ZorbelErrorCode_getCurrentKyroUserIdCallbackNotFound);
  return m_getCurrentKyroUserId(outUserId);
}

ZorbelErrorCode ApplicationCallbacks::GetAppMainWindow(ZorbelWindowHandle* outWindow) {
  // Writes its own warning instead of the shared one, again with logging failures swallowed so
  // that the code still reaches the caller.
  if (m_getAppMainWindow == nullptr) {
    try {
      kadrel::util::LogWarn("ZB does not implement the callback to get its main window");
    } catch (...) {
    }
    return ZorbelErrorCode_getAppMainWindowCallbackNotFound;
  }
  return m_getAppMainWindow(outWindow);
}

ZorbelErrorCode ApplicationCallbacks::SetWindowTitle(const char* extensionId, const char* title) {
  // The three window methods from here on need a version 12 record; each has its own code, so the
  // caller can tell which one was missing.
  if (m_setWindowTitle == nullptr) return Absent(kSetWindowTitleAbsent);
  return m_setWindowTitle(extensionId, title);
}

ZorbelErrorCode ApplicationCallbacks::GetWindowTitle(const char* extensionId, char** outTitle) {
  if (m_getWindowTitle == nullptr) return Absent(kGetWindowTitleAbsent);
  return m_getWindowTitle(extensionId, outTitle);
}

ZorbelErrorCode ApplicationCallbacks::SaveWindowGeometry(const char* extensionId,
                                                         const ZorbelWindowGeometryEx* geometry) {
  if (m_saveWindowGeometry == nullptr) return Absent(kSaveWindowGeometryAbsent);
  return m_saveWindowGeometry(extensionId, geometry);
}

ZorbelErrorCode ApplicationCallbacks::NotifyVerificationResult(const char* extensionId, bool signatureVerified) {
  // The verification outcome is only passed on; without a callback it is dropped and the code is
  // the caller's only sign of that.
  if (m_notifyVerificationResult == nullptr) return Absent(kNotifyVerificationResultAbsent);
  return m_notifyVerificationResult(extensionId, signatureVerified);
}

ZorbelErrorCode ApplicationCallbacks::NotifyPanelResult(const char* extensionId, bool hostPanelObtained) {
  if (m_notifyPanelResult == nullptr) return Absent(kNotifyPanelResultAbsent);
  return m_notifyPanelResult(extensionId, hostPanelObtained);
}

ZorbelErrorCode ApplicationCallbacks::GetIngestEnvironmentStage(bool& outIsStaging) {
  if (m_getIngestEnvironmentStage == nullptr) {
    // Gives the caller a defined value even if it ignores the code. When the callback exists,
    // nothing is preset and the value is up to the host.
    outIsStaging = false;
    return Absent(kGetIngestEnvironmentStageAbsent);
  }
  return m_getIngestEnvironmentStage(&outIsStaging);
}

ZorbelErrorCode ApplicationCallbacks::GrendGetKyroAccessTokenAsync(const char* clientId, const char* clientSecret,
                                                                   const char* scope, bool forceRefresh,
                                                                   ZorbelKyroTokenCompletion completion) {
  // As with EvalScriptAsync, an absent callback means the completion is never called. The
  // arguments are not written to the log on either path.
  if (m_grendGetKyroAccessTokenAsync == nullptr) return Absent(kGrendAccessTokenAbsent);
  return m_grendGetKyroAccessTokenAsync(clientId, clientSecret, scope, forceRefresh, completion);
}

ZorbelErrorCode ApplicationCallbacks::GrendGetKyroContinueTokenAsync(const char* targetClientId, const char* scope,
                                                                     const char* redirectUri, const char* responseType,
                                                                     const char* accessToken,
                                                                     ZorbelKyroTokenCompletion completion) {
  // Has its own pointer and code, so the host may offer access tokens without continue tokens.
  if (m_grendGetKyroContinueTokenAsync == nullptr) return Absent(kGrendContinueTokenAbsent);
  return m_grendGetKyroContinueTokenAsync(targetClientId, scope, redirectUri, responseType, accessToken, completion);
}

ZorbelErrorCode ApplicationCallbacks::GrendGetKyroProfileAsync(const char* accessToken, bool forceRefresh,
                                                               ZorbelKyroTokenCompletion completion) {
  // Takes the access token from the caller; it does not request one itself through
  // GrendGetKyroAccessTokenAsync.
  if (m_grendGetKyroProfileAsync == nullptr) return Absent(kGrendProfileAbsent);
  return m_grendGetKyroProfileAsync(accessToken, forceRefresh, completion);
}

}  // namespace quaxo::services::host
