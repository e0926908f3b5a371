/*
 * Wraps the inner host-callback adapter so that calls going to the host leave a trace in the log.
 * Most logged operations follow one path: an entry line with the arguments, the forward to the
 * inner object, then an outcome line, mostly written through a shared helper that hands the result
 * straight back. Some operations forward silently, and a few log only one side of the call.
 * Arguments and results pass through unaltered, so logging must not change what the caller sees.
 * Apart from the reference to the inner object, the only state is a system library handle, loaded
 * during creation and dropped by an explicit release or by the destructor.
 */
#include "Services/Host/ApplicationCallbacksLogger.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "Internal/ErrorCodeName.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Services/Host/ApplicationCallbacks.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::services::host {
namespace {

using internal::Report;
// Info is used for registration, menus, panels, engine notices and the token calls; the script,
// stream, player, window and state-change operations log at debug.
constexpr int32_t kInfo = kadrel::util::kLogInfo;
constexpr int32_t kDebug = kadrel::util::kLogDebug;

// "...returned: %s" with the name of the code.
ZorbelErrorCode Returned(int32_t level, const char* format, ZorbelErrorCode result) {
  // Building the code's name can throw, and by now the host has already done its work. Swallowing
  // the exception lets the caller still get the host's real result instead of a logging failure.
  try {
    // The format must hold exactly one %s. The temporary behind c_str() lives until the end of
    // this statement, so the pointer stays valid while Report runs.
    Report(level, format, ErrorCodeName(result).c_str());
  } catch (...) {
  }
  // Handing the code back lets callers write the forward as an argument: the inner call is
  // evaluated before this function's body starts, so the outcome line comes after the host has
  // answered.
  return result;
}

// Gives the property text logged for a state-change result. Each branch returns a string literal,
// so nothing is allocated and the caller has nothing to free.
const char* RequestResultText(ZorbelRequestResult result) {
  switch (result) {
    case ZorbelRequestPosted:
      return "<object><property id=\"status\"><string>ZorbelRequestPosted</string></property></object>";
    case ZorbelRequestComplete:
      return "<object><property id=\"status\"><string>ZorbelRequestComplete</string></property></object>";
    case ZorbelRequestFailed:
      return "<object><property id=\"status\"><string>ZorbelRequestFailed</string></property></object>";
    case ZorbelRequestDenied:
      return "<object><property id=\"status\"><string>ZorbelRequestDenied</string></property></object>";
    // The value comes from the host and may lie outside the four named results, so an unlisted
    // number still gets a printable text rather than a null pointer.
    default:
      return "<object><property id=\"status\"><string>ZorbelRequestResultUnknown</string></property></object>";
  }
}

}  // namespace

// Builds the inner adapter first, then the wrapper, then loads the library. The out pointer is
// written last, so an exception on the way leaves it untouched and the local references clean up.
void ApplicationCallbacksLogger::Create(ApplicationCallbacksLogger** out, const ZorbelHostData* hostData) {
  kadrel::ZKRef<ApplicationCallbacks> inner;
  ApplicationCallbacks::Create(inner.Out(), hostData);
  kadrel::ZKRef<ApplicationCallbacksLogger> logger(new ApplicationCallbacksLogger(inner.Get()));
  // A failed load is not an error here: the handle simply stays null, and both the release and the
  // destructor accept that.
  logger->m_systemLibrary = LoadLibraryW(u"shcore.dll");
  *out = logger.Detach();
}

// Retain gives the wrapper a reference of its own. The local one in Create is dropped when that
// function ends, and the inner object must outlive it.
ApplicationCallbacksLogger::ApplicationCallbacksLogger(ApplicationCallbacks* inner)
    : m_inner(kadrel::IZKType::Retain(inner)) {}

// Covers the case where nobody released the library beforehand. After an explicit release the
// handle is already null and this does nothing.
ApplicationCallbacksLogger::~ApplicationCallbacksLogger() { ReleaseSystemLibrary(); }

// The wrapper has no activation work of its own, but the inner adapter is a service too and is
// reached only through here, so both calls must be passed on.
void ApplicationCallbacksLogger::Activate(core::IServiceContext* context) { m_inner->Activate(context); }

void ApplicationCallbacksLogger::Deactivate(core::IServiceContext* context) { m_inner->Deactivate(context); }

void ApplicationCallbacksLogger::ReleaseSystemLibrary() {
  // The member is cleared before the library is freed, so a second call, such as the one from the
  // destructor, finds null and cannot free the handle twice. SystemLibrary() returns null from
  // here on; a handle fetched earlier must not be used after the release.
  HMODULE library = std::exchange(m_systemLibrary, nullptr);
  if (library != nullptr) FreeLibrary(library);
}

ZorbelErrorCode ApplicationCallbacksLogger::RegisterExtension(const char* extensionId, const char* trust,
                                                              ZorbelExtensionData* data) {
  // Written before the forward, so the log shows which extension was being registered even if the
  // host never returns. A null record is logged as 0 hosts instead of being dereferenced.
  Report(kInfo, "Calling RegisterExtension delegate for extension ID = %s, Number of hosts = %d", extensionId,
         data != nullptr ? data->hostCount : 0);
  ZorbelErrorCode result = m_inner->RegisterExtension(extensionId, trust, data);
  // The helper's return value is ignored because the code is already held in a local: the
  // separator line still has to follow before the method can return.
  Returned(kInfo, "ZorbelRegisterExtension() callback returned: %s", result);
  Report(kInfo, "------------------------------------------------------------------");
  return result;
}

// Only the outcome is logged, without the extension id, so the line has to be matched to its
// extension by its neighbours in the log.
ZorbelErrorCode ApplicationCallbacksLogger::UnregisterExtension(const char* extensionId) {
  return Returned(kInfo, "ZorbelUnregisterExtension() callback returned: %s",
                  m_inner->UnregisterExtension(extensionId));
}

ZorbelErrorCode ApplicationCallbacksLogger::SetMenu(const char* extensionId, const char* menuPosition,
                                                    ZorbelMenuItem* firstItem) {
  // Turning the menu tree into text allocates and may throw. The catch keeps such a failure inside
  // the logging part, so the menu still reaches the host below.
  try {
    // The text of a whole menu, one item per extension, only for a line that is written.
    if (internal::Reports(kInfo)) {
      // A null or empty id means the main menu; the null test comes first so that the character is
      // not read through a null pointer. For example, "" logs "main" and "abc" logs "flyout". The
      // id itself is forwarded as received.
      Report(kInfo, "ZorbelSetMenu() callback called for %s menu. Extension : %s, inMenuPosition: %s, Menu: %s",
             extensionId == nullptr || *extensionId == '\0' ? "main" : "flyout", extensionId, menuPosition,
             MenuTreeToText(firstItem).c_str());
    }
  } catch (...) {
  }
  // Stands outside the try block, so the forward happens whether or not the menu text was written,
  // and an exception from the inner call is not swallowed.
  return Returned(kInfo, "ZorbelSetMenu() callback returned: %s",
                  m_inner->SetMenu(extensionId, menuPosition, firstItem));
}

ZorbelRequestResult ApplicationCallbacksLogger::RequestStateChange(const char* extensionId,
                                                                   ZorbelStateChangeData& data) {
  // The kind of change is named from the data before the forward. The record is passed by
  // non-const reference, so reading it later could show something other than what was asked for.
  Report(kDebug, "ZorbelRequestStateChange() callback called. Extension: %s, objStateData.change: %s", extensionId,
         StateChangeName(data.change));
  ZorbelRequestResult result = m_inner->RequestStateChange(extensionId, data);
  // This result is a ZorbelRequestResult, not an error code, so it needs its own text function and
  // cannot go through Returned.
  Report(kDebug, "ZorbelRequestStateChange() callback returned: %s", RequestResultText(result));
  return result;
}

ZorbelErrorCode ApplicationCallbacksLogger::AllocateEvalScriptEngine(const char* engineId) {
  Report(kDebug, "ZorbelAllocateEvalScriptEngine() callback called. EngineId: %s", engineId);
  return Returned(kDebug, "ZorbelAllocateEvalScriptEngine() callback returned: %s",
                  m_inner->AllocateEvalScriptEngine(engineId));
}

ZorbelErrorCode ApplicationCallbacksLogger::AllocateEvalScriptEngineType(const char* engineId,
                                                                         ZorbelExtensionPlayerType type) {
  // The player type is logged as its plain number, while the returned code is logged by name.
  Report(kDebug, "ZorbelAllocateEvalScriptEngineType() callback called. EngineId: %s, %d", engineId, type);
  return Returned(kDebug, "ZorbelAllocateEvalScriptEngineType() callback returned: %s",
                  m_inner->AllocateEvalScriptEngineType(engineId, type));
}

bool ApplicationCallbacksLogger::GetExtensionScaleFactor(const char* extensionId, float* outScaleFactor) {
  Report(kDebug, "GetExtensionScaleFactor() callback called. extensionId: %s", extensionId);
  // Kept in a local because the outcome line needs both the flag and the scale factor, and the
  // latter has to be read after the inner call. A null out pointer is logged as 0.0 and not
  // dereferenced.
  bool result = m_inner->GetExtensionScaleFactor(extensionId, outScaleFactor);
  Report(kDebug, "GetExtensionScaleFactor() callback returned: %s scalefactor value: %f", result ? "True" : "False",
         static_cast<double>(outScaleFactor != nullptr ? *outScaleFactor : 0.0f));
  return result;
}

ZorbelErrorCode ApplicationCallbacksLogger::DisposeEvalScriptEngine(const char* engineId) {
  Report(kDebug, "ZorbelDisposeEvalScriptEngine() callback called. EngineId: %s", engineId);
  return Returned(kDebug, "ZorbelDisposeEvalScriptEngine() callback returned: %s",
                  m_inner->DisposeEvalScriptEngine(engineId));
}

ZorbelErrorCode ApplicationCallbacksLogger::AddScriptEngineIncludeSearchPath(const char* engineId, const char* path) {
  Report(kDebug, "ZorbelAddScriptEngineIncludeSearchPath() callback called. EngineId: %s; IncludePath: %s", engineId,
         path);
  return Returned(kDebug, "ZorbelAddScriptEngineIncludeSearchPath() callback returned: %s",
                  m_inner->AddScriptEngineIncludeSearchPath(engineId, path));
}

ZorbelErrorCode ApplicationCallbacksLogger::RemoveScriptEngineIncludeSearchPath(const char* engineId,
                                                                                const char* path) {
  Report(kDebug, "RemoveScriptEngineIncludeSearchPath() callback called. EngineId: %s; IncludePath: %s", engineId,
         path);
  return Returned(kDebug, "RemoveScriptEngineIncludeSearchPath() callback returned: %s",
                  m_inner->RemoveScriptEngineIncludeSearchPath(engineId, path));
}

ZorbelErrorCode ApplicationCallbacksLogger::EvalScript(const char* engineId, const char* script, char** outResult) {
  Report(kDebug, "ZorbelEvalScriptFn() callback called. EngineId: %s, Script: %s", engineId, script);
  // The outcome is logged and the code kept, since the result text can be looked at only after the
  // inner call has had the chance to set it.
  ZorbelErrorCode result =
      Returned(kDebug, "ZorbelEvalScriptFn() callback returned: %s", m_inner->EvalScript(engineId, script, outResult));
  // A script's result may be personal data or a token: only its size goes to the log.
  const char* text = outResult != nullptr ? *outResult : nullptr;
  // Null covers two cases: the caller passed no out pointer, or the pointer holds no text. Testing
  // it first also keeps strlen from receiving null. The length counts bytes up to the terminator,
  // not characters, so "abc" gives 3 and a single two-byte UTF-8 letter gives 2.
  if (text == nullptr)
    Report(kDebug, "outResult value of ZorbelEvalScript() : %s", "(null)");
  else
    Report(kDebug, "outResult value of ZorbelEvalScript() : %lld bytes", static_cast<long long>(std::strlen(text)));
  return result;
}

ZorbelErrorCode ApplicationCallbacksLogger::EvalScriptAsync(const char* engineId, const char* script,
                                                            ZorbelEvalScriptAsyncCompletion completion, void* context) {
  Report(kDebug, "ZorbelEvalScriptAsyncFn() callback called. EngineId: %s, Script: %s", engineId, script);
  // The logged code is only what this call returned. The completion and its context are handed on
  // unwrapped, so whatever later reaches the completion leaves no line from here.
  return Returned(kDebug, "ZorbelEvalScriptAsyncFn() callback returned: %s",
                  m_inner->EvalScriptAsync(engineId, script, completion, context));
}

// This query and the next one forward without logging, so callers may ask often without filling
// the log.
bool ApplicationCallbacksLogger::IsAsyncEvalScriptAvailable() { return m_inner->IsAsyncEvalScriptAvailable(); }

bool ApplicationCallbacksLogger::IsAsyncEvalScriptEnabled() { return m_inner->IsAsyncEvalScriptEnabled(); }

ZorbelErrorCode ApplicationCallbacksLogger::StreamWrite(void* streamRef, const void* data, int32_t byteCount) {
  // Logs the stream pointer and the byte count but not the bytes, which need not be text or end
  // with a terminator.
  Report(kDebug, "ZorbelStreamWrite() callback called. streamRef:%p numBytes:%d", streamRef, byteCount);
  return Returned(kDebug, "ZorbelStreamWrite() callback returned: %s",
                  m_inner->StreamWrite(streamRef, data, byteCount));
}

ZorbelErrorCode ApplicationCallbacksLogger::CloseStream(void* streamRef, int32_t success) {
  Report(kDebug, "ZorbelCloseStream() callback called. streamRef:%p success:%d", streamRef, success);
  return Returned(kDebug, "ZorbelCloseStream() callback returned: %s", m_inner->CloseStream(streamRef, success));
}

ZorbelErrorCode ApplicationCallbacksLogger::AllocatePlayer(void** outPlayer, uint8_t playerOptions) {
  // The option byte is printed with %p, so it is first widened to pointer size and then cast. The
  // result is only a number in pointer form and must not be dereferenced.
  Report(kDebug, "AllocatePlayer() callback called. playerOptions: %p",
         reinterpret_cast<void*>(static_cast<uintptr_t>(playerOptions)));
  return Returned(kDebug, "AllocatePlayer() callback returned: %s", m_inner->AllocatePlayer(outPlayer, playerOptions));
}

ZorbelErrorCode ApplicationCallbacksLogger::DisposePlayer(void* playerRef) {
  Report(kDebug, "DisposePlayer() callback called. fraxPlayerRef: %p", playerRef);
  return Returned(kDebug, "DisposePlayer() callback returned: %s", m_inner->DisposePlayer(playerRef));
}

bool ApplicationCallbacksLogger::IsApplicationLifecyleCallbacksAvailable() {
  Report(kDebug, "IsApplicationLifecyleCallbacksAvailable() called.");
  bool result = m_inner->IsApplicationLifecyleCallbacksAvailable();
  // The flag is turned into 1 or 0 to match %d, unlike the scale factor call, which logs "True" or
  // "False".
  Report(kDebug, "IsApplicationLifecyleCallbacksAvailable() returned: %d", result ? 1 : 0);
  return result;
}

ZorbelErrorCode ApplicationCallbacksLogger::GetHostCapabilities(ZorbelHostCapabilities* capabilities) {
  Report(kDebug, "GetHostCapabilities() called.");
  ZorbelErrorCode result = m_inner->GetHostCapabilities(capabilities);
  // Logs the code as a number rather than by name, so this line does not use Returned. For
  // example, a result of 16 appears as 16. The filled record itself is not logged.
  Report(kDebug, "GetHostCapabilities() returned: %d", result);
  return result;
}

ZorbelErrorCode ApplicationCallbacksLogger::UpdateMenuItem(const char* extensionId, const char* label, bool enabled,
                                                           bool checked) {
  // Only the id is logged; a change of label, enabled or checked state cannot be told from this
  // line.
  Report(kInfo, "ZorbelUpdateMenuItem() callback called. Extension : %s", extensionId);
  return Returned(kInfo, "ZorbelUpdateMenuItem() callback returned: %s",
                  m_inner->UpdateMenuItem(extensionId, label, enabled, checked));
}

ZorbelErrorCode ApplicationCallbacksLogger::GetPanel(const char* extensionId, ZorbelWindowHandle* outWindow,
                                                     ZorbelHtmlViewCallbacks* viewCallbacks) {
  Report(kInfo, "GetPanel() callback called. Extension : %s", extensionId);
  // The window handle the host gives is left out of the log; the code alone shows whether a panel
  // was obtained.
  return Returned(kInfo, "GetPanel() callback returned: %s", m_inner->GetPanel(extensionId, outWindow, viewCallbacks));
}

ZorbelErrorCode ApplicationCallbacksLogger::EngineAllocated(void* engine) {
  Report(kInfo, "EngineAllocated() callback called.");
  return Returned(kInfo, "EngineAllocated() callback returned: %s", m_inner->EngineAllocated(engine));
}

ZorbelErrorCode ApplicationCallbacksLogger::EngineDisposed(void* engine) {
  Report(kInfo, "EngineDisposed() callback called.");
  return Returned(kInfo, "EngineDisposed() callback returned: %s", m_inner->EngineDisposed(engine));
}

// Forwards without a log line, which keeps the user id out of the log. Keep it so if logging is
// added here.
ZorbelErrorCode ApplicationCallbacksLogger::GetCurrentKyroUserId(char** outUserId) {
  return m_inner->GetCurrentKyroUserId(outUserId);
}

ZorbelErrorCode ApplicationCallbacksLogger::GetAppMainWindow(ZorbelWindowHandle* outWindow) {
  return m_inner->GetAppMainWindow(outWindow);
}

ZorbelErrorCode ApplicationCallbacksLogger::SetWindowTitle(const char* extensionId, const char* title) {
  Report(kDebug, "SetWindowTitle() callback called. extensionId: %s; title: %s", extensionId, title);
  return Returned(kDebug, "SetWindowTitle() callback returned: %s", m_inner->SetWindowTitle(extensionId, title));
}

ZorbelErrorCode ApplicationCallbacksLogger::GetWindowTitle(const char* extensionId, char** outTitle) {
  Report(kDebug, "GetWindowTitle() callback called. extensionId: %s", extensionId);
  // The code is kept because it decides whether the title may be read.
  ZorbelErrorCode result =
      Returned(kDebug, "GetWindowTitle() callback returned: %s", m_inner->GetWindowTitle(extensionId, outTitle));
  // The title is read only on success: when the host gave no such callback the out text is left
  // untouched, so it may hold whatever the caller had there.
  if (result == ZorbelErrorCode_success) Report(kDebug, "The title is %s", outTitle != nullptr ? *outTitle : nullptr);
  return result;
}

ZorbelErrorCode ApplicationCallbacksLogger::SaveWindowGeometry(const char* extensionId,
                                                               const ZorbelWindowGeometryEx* geometry) {
  Report(kDebug, "SaveWindowGeometry() callback called. extensionId: %s", extensionId);
  return Returned(kDebug, "SaveWindowGeometry() callback returned: %s",
                  m_inner->SaveWindowGeometry(extensionId, geometry));
}

// This notice, the panel notice and the environment stage query below are plain forwards with no
// log lines, so their failures show only in the returned code.
ZorbelErrorCode ApplicationCallbacksLogger::NotifyVerificationResult(const char* extensionId, bool signatureVerified) {
  return m_inner->NotifyVerificationResult(extensionId, signatureVerified);
}

ZorbelErrorCode ApplicationCallbacksLogger::NotifyPanelResult(const char* extensionId, bool hostPanelObtained) {
  return m_inner->NotifyPanelResult(extensionId, hostPanelObtained);
}

ZorbelErrorCode ApplicationCallbacksLogger::GetIngestEnvironmentStage(bool& outIsStaging) {
  return m_inner->GetIngestEnvironmentStage(outIsStaging);
}

ZorbelErrorCode ApplicationCallbacksLogger::GrendGetKyroAccessTokenAsync(const char* clientId, const char* clientSecret,
                                                                         const char* scope, bool forceRefresh,
                                                                         ZorbelKyroTokenCompletion completion) {
  // Names the call only. The client id, the secret and the scope are deliberately absent from the
  // format and should stay out of it.
  Report(kInfo, "GrendGetKyroAccessTokenAsync() callback called.");
  // The completion was taken by value and is moved on to the inner object, so it must not be used
  // after this point. The logged code is the result of the call, not of the token request that the
  // completion reports.
  return Returned(
      kInfo, "GrendGetKyroAccessTokenAsync() callback returned: %s.",
      m_inner->GrendGetKyroAccessTokenAsync(clientId, clientSecret, scope, forceRefresh, std::move(completion)));
}

ZorbelErrorCode ApplicationCallbacksLogger::GrendGetKyroContinueTokenAsync(const char* targetClientId,
                                                                           const char* scope, const char* redirectUri,
                                                                           const char* responseType,
                                                                           const char* accessToken,
                                                                           ZorbelKyroTokenCompletion completion) {
  Report(kInfo, "GrendGetKyroContinueTokenAsync() callback called.");
  // Returns the inner code without an outcome line, unlike the other two token calls, so a failure
  // here has to be seen by the caller.
  return m_inner->GrendGetKyroContinueTokenAsync(targetClientId, scope, redirectUri, responseType, accessToken,
                                                 std::move(completion));
}

ZorbelErrorCode ApplicationCallbacksLogger::GrendGetKyroProfileAsync(const char* accessToken, bool forceRefresh,
                                                                     ZorbelKyroTokenCompletion completion) {
  Report(kInfo, "GrendGetKyroProfileAsync() callback called.");
  // As with the other token calls, the access token is forwarded but not logged, and the
  // completion belongs to the inner call once moved.
  return Returned(kInfo, "GrendGetKyroProfileAsync() callback returned: %s.",
                  m_inner->GrendGetKyroProfileAsync(accessToken, forceRefresh, std::move(completion)));
}

}  // namespace quaxo::services::host
