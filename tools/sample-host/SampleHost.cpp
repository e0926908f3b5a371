// The sample host: a small desktop application that loads libZorbel, fills a version-20
// host-data record from its options, owns a main window and pumps its message loop, answers
// every host callback (printing what the library asks) and takes commands from its standard
// input, one per line ("help" lists them).
//
// Threads: everything that touches the library runs on the main thread, the one that called
// ZorbelSetup. A reader thread only turns input lines into messages posted to the main window,
// and waits until each command (with the events it dispatched) has been handled, so that the
// output of a scripted run reads in order.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SampleHostOptions.h"
#include "Zorbel.h"
#include "pelmora/PelmoraTesting.h"
#include "sabro/SabroTesting.h"
#include "torvex/TorvexTesting.h"
#include "win32posix/win32.h"

namespace {

// These numbers count up from WM_APP, the start of the range Windows leaves to applications, so
// they cannot collide with system messages. For the two that carry a pointer in lParam, ownership
// moves with a successful PostMessageW: the sender must not touch the object afterwards, and
// MainWindowProc wraps it in a unique_ptr before doing anything else.
constexpr UINT kCommandMessage = WM_APP + 1;         // lParam: std::string* owned by the receiver
constexpr UINT kCommandDoneMessage = WM_APP + 2;     // posted behind the work a command caused
constexpr UINT kEvaluationDoneMessage = WM_APP + 3;  // lParam: PendingEvaluation* owned by the receiver
constexpr char kWindowClass[] = "ZorbelSampleHostWindow";

// What OnRegisterExtension keeps of a registration, read later by OnGetPanel and by the list
// command. The texts are stored after Shown has escaped them, so they can be printed as they are.
struct RegisteredExtension {
  std::string trust;
  std::string menuName;
  int32_t windowType = 0;
  // The default of 300x400 stands when the registration data brings no default geometry;
  // OnGetPanel uses the same figure for an id that is not registered.
  SABROSize size{300, 400};  // the manifest's sizes, for the palette of a panel
  SABROSize minimum{0, 0};
  SABROSize maximum{0, 0};
};

// State of the one host in the process. The main thread works on the fields without a lock; the
// reader thread touches just interactive, mainWindow and the hand-shake fields below, and the
// first two are set before that thread starts.
struct HostState {
  sample::Options options;
  HWND mainWindow = nullptr;
  // The key is the id as Shown writes it, not the raw text from the library, so a lookup has to
  // pass its id through Shown first, as OnGetPanel and OnUnregisterExtension do.
  std::map<std::string, RegisteredExtension> registered;  // by extension id, in id order
  // Event types that already have OnEvent attached; Listen consults it so that a second dispatch
  // of the same type does not add the listener again.
  std::vector<std::string> listenedTypes;
  int32_t deliveries = 0;
  bool interactive = false;  // commands typed on a terminal, not piped in
  // Hand-shake with the reader thread.
  std::mutex mutex;
  std::condition_variable commandDone;
  // True from the moment the reader posts a line until the main thread reports it done or shuts
  // down. Read and written under mutex.
  bool busy = false;
};

// Static storage matters here: the host data given to the library holds pointers into options, and
// the detached reader may still be using the mutex while the process ends.
HostState g_host;

// A text from the library as printed: control characters other than tab, and DEL, as "\n",
// "\r" or "\xNN" (the library's log writes them so too), so that a text from an extension (an
// id holding a newline) cannot print a line that reads as the host's own.
std::string Shown(const char* text) {
  // A null text gets a visible placeholder, so callers can hand on pointers from the library
  // without checking them first.
  if (text == nullptr) return "(null)";
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char* at = text; *at != 0; ++at) {
    // Without the unsigned cast, bytes of 0x80 and above could be negative where char is signed
    // and would fail the comparison with 0x20. As it is, the bytes of a UTF-8 sequence such as
    // 0xC3 0xA9 pass through unchanged.
    const auto byte = static_cast<unsigned char>(*at);
    if ((byte >= 0x20 && byte != 0x7F) || byte == '\t') {
      shown += *at;
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else {
      // The high half of the byte comes first, then the low half: 0x1B gives 1 and 11, which reads
      // "\x1b", and DEL gives "\x7f".
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return shown;
}

// The results are string literals, so a caller can keep or print the pointer freely. A value
// outside the listed types reads "unknown" instead of failing.
const char* WindowTypeText(int32_t type) {
  switch (type) {
    case ZorbelWindowType_Panel:
      return "Panel";
    case ZorbelWindowType_ModalDialog:
      return "ModalDialog";
    case ZorbelWindowType_Modeless:
      return "Modeless";
    case ZorbelWindowType_Tooltip:
      return "Tooltip";
    case ZorbelWindowType_Custom:
      return "Custom";
    case ZorbelWindowType_Embedded:
      return "Embedded";
    case ZorbelWindowType_Dashboard:
      return "Dashboard";
    default:
      return "unknown";
  }
}

// A missing geometry reads "none", which keeps it apart from one that is present but zero, printed
// as "0x0".
std::string GeometryText(const ZorbelWindowGeometry* geometry) {
  if (geometry == nullptr) return "none";
  return std::to_string(geometry->width) + "x" + std::to_string(geometry->height);
}

// Walks siblings with the loop and submenus by recursion, so an item is printed before its
// children and its children before its next sibling. A null item ends a level, which also makes an
// empty menu print nothing.
void PrintMenu(const ZorbelMenuItem* item, int depth) {
  for (; item != nullptr; item = item->next) {
    // The width argument pads an empty string to two blanks per level: depth 0 leaves the two
    // literal blanks of the format, depth 1 gives four in total. The temporaries made by Shown
    // live until the call ends, so their c_str pointers hold for the printing.
    std::printf("%*s  item id=%s name=\"%s\" extension=%s\n", depth * 2, "", Shown(item->menuId).c_str(),
                Shown(item->nameUtf8).c_str(), Shown(item->extensionId).c_str());
    PrintMenu(item->submenu, depth + 1);
  }
}

// ---- Host callbacks: each prints what the library asks and answers it. ----

ZorbelErrorCode OnRegisterExtension(const char* extensionId, const char* trust, ZorbelExtensionData* data) {
  std::string id = Shown(extensionId);
  // The comparison uses the escaped id, so a refusal option for an id with control characters has
  // to name it in the form the host prints.
  bool refuse = g_host.options.refused.count(id) != 0;
  std::printf("host: RegisterExtension %s (%s)%s\n", id.c_str(), Shown(trust).c_str(),
              refuse ? " -> refused by option" : "");
  if (data != nullptr) {
    std::printf("  type=%s menu=\"%s\" version=%s bundle=%s\n", WindowTypeText(data->windowType),
                Shown(data->menuName).c_str(), data->version != nullptr ? Shown(data->version->text).c_str() : "none",
                Shown(data->bundleId).c_str());
    std::printf("  main=%s\n  size=%s min=%s max=%s autoVisible=%d hideOnClose=%d\n", Shown(data->mainUTF8Path).c_str(),
                GeometryText(data->defaultGeometry).c_str(), GeometryText(data->minSize).c_str(),
                GeometryText(data->maxSize).c_str(), data->showWindowOnCreate, data->hideOnClose);
    // Both the count and the list pointer are checked, so a count without a list prints no host
    // lines.
    for (int32_t i = 0; i < data->hostCount && data->hostList != nullptr; ++i) {
      std::printf("  host %s %s\n", Shown(data->hostList[i].title).c_str(),
                  Shown(data->hostList[i].versionStr).c_str());
    }
  }
  // The refusal comes after the data is printed but before the map is touched: a refused extension
  // shows in the output, yet does not appear in the list command's result.
  if (refuse) return ZorbelErrorCode_extensionRegistrationFailed;
  // Indexing creates the entry or finds the one already there, so registering an id again
  // overwrites it instead of adding a second one.
  RegisteredExtension& entry = g_host.registered[id];
  entry.trust = Shown(trust);
  entry.menuName = data != nullptr ? Shown(data->menuName) : "";
  entry.windowType = data != nullptr ? data->windowType : 0;
  // The fallback is the entry's present value. For a new entry that is the default, 300x400 for
  // the size; for an id registered again without a geometry, the earlier size stays.
  auto size = [](const ZorbelWindowGeometry* geometry, SABROSize fallback) {
    return geometry != nullptr ? SABROSize{static_cast<float>(geometry->width), static_cast<float>(geometry->height)}
                               : fallback;
  };
  if (data != nullptr) {
    entry.size = size(data->defaultGeometry, entry.size);
    entry.minimum = size(data->minSize, entry.minimum);
    entry.maximum = size(data->maxSize, entry.maximum);
  }
  return ZorbelErrorCode_success;
}

// A null extension id stands for the host's main menu and a null position for the default place,
// and the output names both cases instead of showing "(null)".
ZorbelErrorCode OnSetMenu(const char* extensionId, const char* menuPosition, ZorbelMenuItem* firstItem) {
  std::printf("host: SetMenu extension=%s position=%s\n",
              extensionId != nullptr ? Shown(extensionId).c_str() : "(main menu)",
              menuPosition != nullptr ? Shown(menuPosition).c_str() : "(default)");
  PrintMenu(firstItem, 0);
  return ZorbelErrorCode_success;
}

// Nothing changes in the host: the request is printed and reported as complete, whatever change it
// carries.
ZorbelRequestResult OnRequestStateChange(const char* extensionId, ZorbelStateChangeData data) {
  std::printf("host: RequestStateChange %s change=%d\n", Shown(extensionId).c_str(), data.change);
  return ZorbelRequestComplete;
}

// No engine object is created here or in the callbacks around it. Since OnEvalScript needs no
// engine state, an engine id is merely a text to print.
ZorbelErrorCode OnAllocateEngine(const char* engineId) {
  std::printf("host: AllocateEvalScriptEngine %s\n", Shown(engineId).c_str());
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnAllocateEngineType(const char* engineId, ZorbelExtensionPlayerType type) {
  std::printf("host: AllocateEvalScriptEngineType %s type=%d\n", Shown(engineId).c_str(), type);
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnDisposeEngine(const char* engineId) {
  std::printf("host: DisposeEvalScriptEngine %s\n", Shown(engineId).c_str());
  return ZorbelErrorCode_success;
}

// The sample host's script engine is a stand-in that evaluates nothing: every script answers
// "sample result of " and its own text, so a run reads the same each time.
std::string SampleScriptResult(const char* script) { return "sample result of " + Shown(script); }

ZorbelErrorCode OnEvalScript(const char* engineId, const char* script, char** outResult) {
  std::printf("host: EvalScript %s %s\n", Shown(engineId).c_str(), Shown(script).c_str());
  // The host owns the text it answers: it stays until the next evaluation.
  static std::string result;
  // The static string is overwritten by the next call, which ends the life of the text handed out
  // before. The library has to be done with, or have copied, one result before it asks for
  // another.
  result = SampleScriptResult(script);
  // data() gives a writable pointer, which the char** parameter needs, and the text behind it ends
  // with a null character.
  if (outResult != nullptr) *outResult = result.data();
  return ZorbelErrorCode_success;
}

// Carries one evaluation from OnEvalScriptAsync through the message queue to MainWindowProc. The
// result is computed up front and held by value, so the script text need not outlive the request;
// context goes back to the library untouched.
struct PendingEvaluation {
  ZorbelEvalScriptAsyncCompletion completion;
  void* context;
  std::string result;
};

// Completed later, from the message loop, as a real engine would: whatever the library does
// meanwhile (an unload among it) happens while the evaluation is still running.
ZorbelErrorCode OnEvalScriptAsync(const char* engineId, const char* script, ZorbelEvalScriptAsyncCompletion completion,
                                  void* context) {
  std::printf("host: EvalScriptAsync %s %s\n", Shown(engineId).c_str(), Shown(script).c_str());
  // With no completion there is nobody to tell, so nothing is queued and the request counts as
  // done.
  if (completion == nullptr) return ZorbelErrorCode_success;
  auto* pending = new PendingEvaluation{completion, context, SampleScriptResult(script)};
  // If the message cannot be queued, MainWindowProc will not receive the object, so it still
  // belongs to this function and is freed here. The failure is then reported through the return
  // value and the completion is not called.
  if (!PostMessageW(g_host.mainWindow, kEvaluationDoneMessage, 0, reinterpret_cast<LPARAM>(pending))) {
    delete pending;
    return ZorbelErrorCode_evalScriptCallbackFailed;
  }
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnUnregisterExtension(const char* extensionId) {
  std::printf("host: UnregisterExtension %s\n", Shown(extensionId).c_str());
  // The key is escaped in the same way as at registration, otherwise the entry would not be found.
  // Erasing an id that is not in the map, for instance a refused one, does nothing.
  g_host.registered.erase(Shown(extensionId));
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnAddIncludePath(const char* engineId, const char* path) {
  std::printf("host: AddScriptEngineIncludeSearchPath %s %s\n", Shown(engineId).c_str(), Shown(path).c_str());
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnRemoveIncludePath(const char* engineId, const char* path) {
  std::printf("host: RemoveScriptEngineIncludeSearchPath %s %s\n", Shown(engineId).c_str(), Shown(path).c_str());
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnUpdateMenuItem(const char* extensionId, const char* label, bool enabled, bool checked) {
  std::printf("host: UpdateMenuItem %s \"%s\" enabled=%d checked=%d\n", Shown(extensionId).c_str(),
              Shown(label).c_str(), enabled, checked);
  return ZorbelErrorCode_success;
}

// The request is printed before the pointer is checked, so a call with a null pointer still shows
// in the output and then gets invalidParam. The record is cleared before the four flags are set,
// which leaves the remaining fields at zero.
ZorbelErrorCode OnGetHostCapabilities(ZorbelHostCapabilities* capabilities) {
  std::printf("host: GetHostCapabilities -> HTML extensions supported\n");
  if (capabilities == nullptr) return ZorbelErrorCode_invalidParam;
  *capabilities = ZorbelHostCapabilities{};
  capabilities->EXTENDED_PANEL_MENU = true;
  capabilities->EXTENDED_PANEL_ICONS = true;
  capabilities->SUPPORT_HTML_EXTENSIONS = true;
  capabilities->DISABLE_BLINKO_EXTENSIONS = true;
  return ZorbelErrorCode_success;
}

// Panels are child windows of the main window.
// A panel is a palette of the host's palette library (its stand-in here), sized as the manifest
// asks; an embedded view or dashboard is a plain child window of the main window.
ZorbelErrorCode OnGetPanel(const char* extensionId, ZorbelWindowHandle* outWindow, ZorbelHtmlViewCallbacks*) {
  // An id missing from the map is not an error: it gets a plain child window of 300x400. The
  // palette flag can be true only when the entry was found, which is what permits the use of found
  // inside the palette branch below.
  auto found = g_host.registered.find(Shown(extensionId));
  const bool palette = found != g_host.registered.end() && found->second.windowType == ZorbelWindowType_Panel;
  const SABROSize size = found != g_host.registered.end() ? found->second.size : SABROSize{300, 400};
  // The panel shares the main window's class and therefore MainWindowProc; its WM_DESTROY is told
  // apart there by the window handle. It is created without WS_VISIBLE, and the float sizes lose
  // any fraction in the cast to int.
  HWND panel = CreateWindowExA(0, kWindowClass, extensionId, WS_CHILD, 0, 0, static_cast<int>(size.width),
                               static_cast<int>(size.height), g_host.mainWindow, nullptr, nullptr, nullptr);
  if (panel != nullptr && palette) {
    SABROTestPaletteSettings settings{};
    settings.size = size;
    settings.minimum = found->second.minimum;
    settings.maximum = found->second.maximum;
    settings.visible = false;
    // When the palette cannot be made, the child window is destroyed at once and the handle
    // cleared, so the code below reports a failure and no stray child stays under the main window.
    if (!SABROTestMakePalette(panel, &settings)) {
      DestroyWindow(panel);
      panel = nullptr;
    }
  }
  std::printf("host: GetPanel %s -> %s\n", Shown(extensionId).c_str(),
              panel == nullptr ? "failed"
              : palette        ? "palette"
                               : "host window");
  if (panel == nullptr) return ZorbelErrorCode_getPanelCallbackNotFound;
  // The out parameter is written on success only; after a failure the caller's variable keeps its
  // old value.
  if (outWindow != nullptr) *outWindow = panel;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnEngineAllocated(void*) {
  std::printf("host: EngineAllocated\n");
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnEngineDisposed(void*) {
  std::printf("host: EngineDisposed\n");
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnGetCurrentKyroUserId(char** outUserId) {
  // A static array, because the library receives a plain char* and may read it after this function
  // has returned.
  static char user[] = "sample-user";
  std::printf("host: GetCurrentKyroUserId -> %s\n", user);
  if (outUserId != nullptr) *outUserId = user;
  return ZorbelErrorCode_success;
}

// Answers with the window that main creates before ZorbelSetup, so the handle is already there for
// a request made during set-up.
ZorbelErrorCode OnGetAppMainWindow(ZorbelWindowHandle* outWindow) {
  std::printf("host: GetAppMainWindow\n");
  if (outWindow != nullptr) *outWindow = g_host.mainWindow;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnSetWindowTitle(const char* extensionId, const char* title) {
  std::printf("host: SetWindowTitle %s \"%s\"\n", Shown(extensionId).c_str(), Shown(title).c_str());
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnGetWindowTitle(const char* extensionId, char** outTitle) {
  // As with the user id, the storage is static so that the returned pointer outlives the call. The
  // title is the same whichever extension asks, and titles passed to OnSetWindowTitle do not
  // change it.
  static char title[] = "Sample Host";
  std::printf("host: GetWindowTitle %s\n", Shown(extensionId).c_str());
  if (outTitle != nullptr) *outTitle = title;
  return ZorbelErrorCode_success;
}

// The position and size are printed, not stored, so a later run does not restore them. A null
// geometry is accepted without any output.
ZorbelErrorCode OnSaveWindowGeometry(const char* extensionId, const ZorbelWindowGeometryEx* geometry) {
  if (geometry != nullptr) {
    std::printf("host: SaveWindowGeometry %s %d,%d %dx%d\n", Shown(extensionId).c_str(), geometry->x, geometry->y,
                geometry->width, geometry->height);
  }
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnNotifyVerificationResult(const char* extensionId, bool verified) {
  std::printf("host: NotifyVerificationResult %s signed=%d\n", Shown(extensionId).c_str(), verified);
  return ZorbelErrorCode_success;
}

// The factor matches initialScaleFactor in MakeHostData. It stays 1.0 after a scale command too,
// since that command talks to the library and changes nothing in the host.
bool OnGetExtensionScaleFactor(const char* extensionId, float* outScaleFactor) {
  std::printf("host: GetExtensionScaleFactor %s -> 1.0\n", Shown(extensionId).c_str());
  if (outScaleFactor != nullptr) *outScaleFactor = 1.0f;
  return true;
}

ZorbelErrorCode OnNotifyPanelResult(const char* extensionId, bool obtained) {
  std::printf("host: NotifyPanelResult %s obtained=%d\n", Shown(extensionId).c_str(), obtained);
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnGetIngestEnvironmentStage(bool* outIsStaging) {
  std::printf("host: GetIngestEnvironmentStage -> production\n");
  if (outIsStaging != nullptr) *outIsStaging = false;
  return ZorbelErrorCode_success;
}

// The sample host has no sign-in: each token request is answered at once with a fixed demo
// text, which the library hands on Base64-encoded to the asking extension.
ZorbelErrorCode OnAccessToken(const char* clientId, const char*, const char* scope, bool forceRefresh,
                              ZorbelKyroTokenCompletion completion) {
  std::printf("host: GrendGetKyroAccessTokenAsync client=%s scope=%s force=%d\n", Shown(clientId).c_str(),
              Shown(scope).c_str(), forceRefresh);
  // The completion runs inside this callback, before it returns, so the library sees the answer
  // while its own request is still on the stack. An empty completion is skipped and the request
  // still succeeds.
  if (completion) completion(0, "sample-access-token");
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnContinueToken(const char* targetClientId, const char* scope, const char*, const char*, const char*,
                                ZorbelKyroTokenCompletion completion) {
  std::printf("host: GrendGetKyroContinueTokenAsync target=%s scope=%s\n", Shown(targetClientId).c_str(),
              Shown(scope).c_str());
  if (completion) completion(0, "sample-continue-token");
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnProfile(const char*, bool forceRefresh, ZorbelKyroTokenCompletion completion) {
  std::printf("host: GrendGetKyroProfileAsync force=%d\n", forceRefresh);
  // The profile travels through the same kind of completion as the tokens, but its text is a small
  // JSON object.
  if (completion) completion(0, "{\"name\":\"Sample User\"}");
  return ZorbelErrorCode_success;
}

// The single listener that Listen attaches for every type it is given, so the type has to be read
// from the event itself. Fields the event leaves null print as "(null)".
void OnEvent(const ZorbelEvent* event, void*) {
  ++g_host.deliveries;
  std::printf("host: event delivered type=%s scope=%d appId=%s extension=%s data=%s\n", Shown(event->type).c_str(),
              event->scope, Shown(event->appId).c_str(), Shown(event->extensionId).c_str(), Shown(event->data).c_str());
}

// ---- The usage-logging client and the desktop service ----

// The usage-logging client (its stand-in here), in which the host opens the session that the
// library logs into. It is loaded from beside the program, where the library looks for it, so
// both use one copy of it and one session.
struct UsageClient {
  HMODULE module = nullptr;
  UTSessionHandle session = nullptr;
  // decltype takes the signature from the header without evaluating the name, so the program needs
  // no link to the client. The pointers are filled by OpenUsageSession and stay null when the
  // client is absent, which is what PrintUsageRecord tests.
  decltype(&::UTCloseSession) closeSession = nullptr;
  decltype(&::UTTestGetRecordCount) recordCount = nullptr;
  decltype(&::UTTestGetRecord) record = nullptr;
};

UsageClient g_usage;

// Gives the folder of the running program in UTF-8 with its final slash, or an empty string on
// failure. "/opt/sample/host" becomes "/opt/sample/", so a file name can be appended directly.
std::string ProgramFolder() {
  std::vector<WCHAR> path(4096);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A length equal to the buffer size means the path was cut off. A shortened path would name a
  // wrong folder, so it counts as a failure like zero does.
  if (length == 0 || length >= path.size()) return {};
  // The first call measures and the second converts. Because the length is passed explicitly, the
  // byte count has no terminating null in it and text gets exactly the size of the path.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// The function type is deduced from the variable that receives the address, so the call sites need
// no casts. On failure the variable ends up null.
template <class Function>
bool Resolve(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(GetProcAddress(module, name));
  return function != nullptr;
}

// Without the client the library logs no usage; the host goes on all the same.
void OpenUsageSession(const sample::Options& options) {
  const std::string path =
      ProgramFolder() + win32posix::kLibraryFilePrefixA + "Pelmora" + win32posix::kLibraryFileSuffixA;
  g_usage.module = LoadLibraryA(path.c_str());
  decltype(&::UTInitialize) initialize = nullptr;
  decltype(&::UTStartSession) startSession = nullptr;
  decltype(&::UTTestSetOptIn) setOptIn = nullptr;
  // The chain stops at the first failure, which can leave some of the pointers in g_usage already
  // set. For that reason the failure branch resets the whole structure after freeing the module: a
  // pointer left behind would lead into unloaded code.
  if (g_usage.module == nullptr || !Resolve(g_usage.module, "UTInitialize", initialize) ||
      !Resolve(g_usage.module, "UTStartSession", startSession) ||
      !Resolve(g_usage.module, "UTCloseSession", g_usage.closeSession) ||
      !Resolve(g_usage.module, "UTTestSetOptIn", setOptIn) ||
      !Resolve(g_usage.module, "UTTestGetRecordCount", g_usage.recordCount) ||
      !Resolve(g_usage.module, "UTTestGetRecord", g_usage.record)) {
    std::printf("host: no usage-logging client at %s; no usage session\n", Shown(path.c_str()).c_str());
    if (g_usage.module != nullptr) FreeLibrary(g_usage.module);
    g_usage = UsageClient{};
    return;
  }
  // The opt-in choice is made before the client is initialized and the session started, so the
  // session begins with it already in force.
  setOptIn(options.usageOptIn ? 1 : 0);
  UTResult result = initialize();
  // The session starts only if initialization succeeded, and result keeps the code of the first
  // step that failed for the message below.
  if (result == UT_OK) result = startSession(options.appName.c_str(), options.appVersion.c_str(), &g_usage.session);
  if (result != UT_OK) {
    std::printf("host: the usage session did not open (%d)\n", result);
    // Just the session is cleared. The module and the record functions stay in place, so the usage
    // command keeps working and CloseUsageSession has nothing to close.
    g_usage.session = nullptr;
    return;
  }
  std::printf("host: usage session opened, %s\n", options.usageOptIn ? "opted in" : "not opted in");
}

// Clearing the handle makes a second call harmless. A session that is not null implies that
// closeSession was resolved, because OpenUsageSession does not start one before its whole chain
// has succeeded.
void CloseUsageSession() {
  if (g_usage.session != nullptr) g_usage.closeSession(g_usage.session);
  g_usage.session = nullptr;
}

void PrintUsageRecord() {
  if (g_usage.recordCount == nullptr) {
    std::printf("no usage-logging client\n");
    return;
  }
  const uint32_t count = g_usage.recordCount();
  std::printf("usage logged: %u records\n", count);
  for (uint32_t i = 0; i < count; ++i) {
    UTTestRecord record{};
    // The count was taken before the loop; if a record can no longer be fetched, the listing ends
    // there and does not print an empty one.
    if (!g_usage.record(i, &record)) break;
    auto text = [&](int index) { return Shown(record.texts[index]); };
    // The kind decides how many texts carry meaning: three names for a group, a key and its value
    // for a value, three names for an event. Whatever is neither group nor value prints as an
    // event.
    if (record.kind == UT_TEST_GROUP) {
      std::printf("  group %d %s/%s/%s\n", record.groupId, text(0).c_str(), text(1).c_str(), text(2).c_str());
    } else if (record.kind == UT_TEST_VALUE) {
      std::printf("  group %d %s=%s\n", record.groupId, text(0).c_str(), text(1).c_str());
    } else {
      std::printf("  event %s/%s/%s\n", text(0).c_str(), text(1).c_str(), text(2).c_str());
    }
  }
}

// Replaces the three characters that matter in element content; quotes stay as they are, so the
// result fits between tags but not inside an attribute. Each input character is handled once, so
// "a&b" becomes "a&amp;b" and the new ampersand is not escaped again.
std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string EnvironmentText(const char* name) {
  // With no buffer the call returns the size needed including the terminating null, and zero for a
  // variable that is not set. The second call returns the length without the null, so "abc" gives
  // 4 and then 3.
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return {};
  std::string value(size, '\0');
  DWORD length = GetEnvironmentVariableA(name, value.data(), size);
  // A second length that reaches the size means the value grew between the two calls and was not
  // copied. The result is then empty, not a buffer of unset characters.
  value.resize(length < size ? length : 0);
  return value;
}

// The desktop service answers the library's proxy request over the bus (its stand-in here).
// It runs only when the host was given a proxy user (SAMPLE_HOST_PROXY_USER, with
// SAMPLE_HOST_PROXY_PASSWORD): the host keeps no credentials of its own.
void StartDesktopService() {
  namespace bus = norvane::torvex::api5::test;
  // Runs before ZorbelSetup in main, so that a proxy request sent during set-up already finds its
  // answer registered.
  const std::string user = EnvironmentText("SAMPLE_HOST_PROXY_USER");
  if (user.empty()) {
    std::printf("host: no desktop service (SAMPLE_HOST_PROXY_USER is not set)\n");
    return;
  }
  bus::AppAnswers desktop;
  desktop.running = true;
  desktop.installed = true;
  bus::SetAppAnswers("XORMDESK", desktop);
  bus::Message answer;
  answer.type = "torvex.SuiteMessage.mirro.app.ProxySettingsResponse";
  answer.appId = "XORMDESK";
  answer.appVersion = "1.0";
  // The user and the password come from the environment and may hold markup characters, so both
  // are escaped before they go into the XML text.
  answer.payload = "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><preferences><proxyuser>" + XmlEscaped(user) +
                   "</proxyuser><proxypassword>" + XmlEscaped(EnvironmentText("SAMPLE_HOST_PROXY_PASSWORD")) +
                   "</proxypassword></preferences></response>";
  bus::AnswerSentType("torvex.SuiteMessage.mirro.app.ProxySettingsRequest", answer);
  std::printf("host: the desktop service answers proxy requests\n");
}

// ---- Host data ----

ZorbelHostData MakeHostData(const sample::Options& options) {
  // Value initialization zeroes the record, so any field not assigned below is null, zero or
  // false.
  ZorbelHostData data{};
  data.version = ZORBEL_HOST_DATA_VERSION;
  data.appName = const_cast<char*>(options.appName.c_str());
  data.appVersion = const_cast<char*>(options.appVersion.c_str());
  data.locale = const_cast<char*>(options.locale.c_str());
  // An option left empty becomes a null pointer here and for the two folders below, which tells
  // the library that no value was given. The locale is passed as it is, even when empty.
  data.userInterfaceLocale = options.uiLocale.empty() ? nullptr : const_cast<char*>(options.uiLocale.c_str());
  data.supportedTypes = ZorbelExtensionPlayerType_HTML;
  data.ZorbelRegisterExtension = OnRegisterExtension;
  data.ZorbelSetMenu = OnSetMenu;
  data.ZorbelRequestStateChange = OnRequestStateChange;
  data.ZorbelAllocateEvalScriptEngine = OnAllocateEngine;
  data.ZorbelDisposeEvalScriptEngine = OnDisposeEngine;
  data.ZorbelEvalScriptFn = OnEvalScript;
  data.ZorbelUnregisterExtension = OnUnregisterExtension;
  data.ZorbelAddScriptEngineIncludeSearchPath = OnAddIncludePath;
  data.RemoveScriptEngineIncludeSearchPath = OnRemoveIncludePath;
  data.ZorbelUpdateMenuItem = OnUpdateMenuItem;
  data.GetHostCapabilities = OnGetHostCapabilities;
  data.GetPanel = OnGetPanel;
  data.EngineAllocated = OnEngineAllocated;
  data.EngineDisposed = OnEngineDisposed;
  data.unloadOnDialogClose = 1;
  data.ZorbelAllocateEvalScriptEngineType = OnAllocateEngineType;
  data.hostLumaroHtmlEngineDirectory =
      options.engineFolder.empty() ? nullptr : const_cast<char*>(options.engineFolder.c_str());
  data.hostExtensionDirectory =
      options.extensionFolder.empty() ? nullptr : const_cast<char*>(options.extensionFolder.c_str());
  data.GetCurrentKyroUserId = OnGetCurrentKyroUserId;
  data.GetAppMainWindow = OnGetAppMainWindow;
  data.initialScaleFactor = 1.0f;
  data.ZorbelEvalScriptAsyncFn = OnEvalScriptAsync;
  data.SetWindowTitle = OnSetWindowTitle;
  data.GetWindowTitle = OnGetWindowTitle;
  data.SaveWindowGeometry = OnSaveWindowGeometry;
  data.NotifyVerificationResult = OnNotifyVerificationResult;
  data.asyncEvalScriptEnabled = true;
  data.GetExtensionScaleFactor = OnGetExtensionScaleFactor;
  data.NotifyPanelResult = OnNotifyPanelResult;
  data.GetIngestEnvironmentStage = OnGetIngestEnvironmentStage;
  data.GrendGetKyroAccessTokenAsync = OnAccessToken;
  data.GrendGetKyroContinueTokenAsync = OnContinueToken;
  data.GrendGetKyroProfileAsync = OnProfile;
  data.traceEnabled = options.trace;
  // Null when OpenUsageSession found no client or could not open a session.
  data.usageSessionHandle = g_usage.session;
  return data;
}

// A light skin: grey application bar and panels.
struct Skin {
  ZorbelColor appBar{};
  ZorbelColor panel{};
  char fontFamily[16] = "Sans";
  ZorbelSkinInfo info{};

  // The pointers in info lead to members of the same object, so a copied Skin would still point
  // into the original. The single instance g_skin is a global, which keeps these addresses valid
  // for ZorbelSetup and for later state commands.
  Skin() {
    appBar.type = ZorbelColorType_RGB;
    appBar.value.rgb = {200.0f, 200.0f, 200.0f, 255.0f};
    panel.type = ZorbelColorType_RGB;
    panel.value.rgb = {230.0f, 230.0f, 230.0f, 255.0f};
    info.baseFontSize = 12;
    info.baseFontFamily = fontFamily;
    info.appBarBackgroundColor = &appBar;
    info.panelBackgroundColor = &panel;
  }
};

Skin g_skin;

// ---- Commands ----

struct CommandUsage {
  const char* name;
  const char* usage;
};

// RunCommand looks a name up here before it runs anything, so a new command needs an entry in this
// table as well as a branch in RunKnownCommand. A name with an entry but no branch would be
// accepted and do nothing. The usage texts serve the wrong-arguments message; PrintHelp has its
// own.
const CommandUsage kCommands[] = {
    {"list", "list"},
    {"dispatch", "dispatch TYPE [EXTENSION|- [DATA]]"},
    {"menu", "menu EXTENSION MENUID"},
    {"state", "state EXTENSION|- focus|blur|offline|online|reskin"},
    {"load", "load EXTENSION"},
    {"unload", "unload EXTENSION"},
    {"engine", "engine EXTENSION"},
    {"wait", "wait EXTENSION STEP [MILLISECONDS]"},
    {"usage", "usage"},
    {"dump", "dump"},
    {"logs", "logs"},
    {"log", "log [TEXT]"},
    {"jobs", "jobs"},
    {"version", "version"},
    {"scale", "scale FACTOR"},
    {"help", "help"},
    {"quit", "quit"},
};

// Compares names exactly, upper and lower case included, and returns a pointer into the static
// table, or null for an unknown name.
const CommandUsage* FindCommand(const std::string& name) {
  for (const CommandUsage& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

void PrintHelp() {
  std::printf(
      "commands:\n"
      "  list                              what the host registered\n"
      "  dispatch TYPE [EXTENSION [DATA]]  dispatch an event and show its delivery\n"
      "  menu EXTENSION MENUID             report a flyout-menu click\n"
      "  state EXTENSION|- focus|blur|offline|online|reskin\n"
      "  load EXTENSION | unload EXTENSION\n"
      "  engine EXTENSION                  what the extension's engine recorded\n"
      "  wait EXTENSION STEP [MS]          wait (5000 ms at most) until its engine records STEP\n"
      "                                    (an event such as window or end, or a procedure it called)\n"
      "  usage                             what the library logged in the host's usage session\n"
      "  dump                              write the installation dump and show its path\n"
      "  logs                              the library's recent warnings and errors\n"
      "  log [TEXT]                        the library's log file (the lines holding TEXT)\n"
      "  jobs | version | scale FACTOR | help | quit\n");
}

// The name of a result of Zorbel.h after its number: "22 (extensionNotFound)"; 0 stays "0".
std::string ResultText(ZorbelErrorCode result) {
  // Built once, on the first call, and shared by later ones. A code without an entry still prints
  // its number, followed by "(unknown)".
  static const std::map<ZorbelErrorCode, const char*> kNames = {
      {ZorbelErrorCode_registerExtCallbackNotFound, "registerExtCallbackNotFound"},
      {ZorbelErrorCode_extensionEventCallbackNotFound, "extensionEventCallbackNotFound"},
      {ZorbelErrorCode_setMenuCallbackNotFound, "setMenuCallbackNotFound"},
      {ZorbelErrorCode_allocateEvalScriptEngineCallbackNotFound, "allocateEvalScriptEngineCallbackNotFound"},
      {ZorbelErrorCode_disposeEvalScriptEngineCallbackNotFound, "disposeEvalScriptEngineCallbackNotFound"},
      {ZorbelErrorCode_evalScriptCallbackNotFound, "evalScriptCallbackNotFound"},
      {ZorbelErrorCode_requestStateChangeCallbackNotFound, "requestStateChangeCallbackNotFound"},
      {ZorbelErrorCode_requestLoadExtensionCallbackNotFound, "requestLoadExtensionCallbackNotFound"},
      {ZorbelErrorCode_evalScriptCallbackFailed, "evalScriptCallbackFailed"},
      {ZorbelErrorCode_streamWriteCallbackNotFound, "streamWriteCallbackNotFound"},
      {ZorbelErrorCode_streamCloseCallbackNotFound, "streamCloseCallbackNotFound"},
      {ZorbelErrorCode_updateMenuItemCallbackNotFound, "updateMenuItemCallbackNotFound"},
      {ZorbelErrorCode_getHostCapabilitiesCallbackNotFound, "getHostCapabilitiesCallbackNotFound"},
      {ZorbelErrorCode_getPanelCallbackNotFound, "getPanelCallbackNotFound"},
      {ZorbelErrorCode_extensionRegistrationFailed, "extensionRegistrationFailed"},
      {ZorbelErrorCode_multipleSetupCallsNotAllowed, "multipleSetupCallsNotAllowed"},
      {ZorbelErrorCode_extensionNotFound, "extensionNotFound"},
      {ZorbelErrorCode_extensionMenuCreationFailed, "extensionMenuCreationFailed"},
      {ZorbelErrorCode_invalidParam, "invalidParam"},
      {ZorbelErrorCode_unexpectedValue, "unexpectedValue"},
      {ZorbelErrorCode_scriptFileLoadFailure, "scriptFileLoadFailure"},
      {ZorbelErrorCode_engineAllocationFailure, "engineAllocationFailure"},
      {ZorbelErrorCode_extensionNotLoaded, "extensionNotLoaded"},
      {ZorbelErrorCode_invalidApplicationName, "invalidApplicationName"},
      {ZorbelErrorCode_noExtensionFound, "noExtensionFound"},
      {ZorbelErrorCode_invalidManifestFile, "invalidManifestFile"},
      {ZorbelErrorCode_modalDialogCantInvokeAnotherWindow, "modalDialogCantInvokeAnotherWindow"},
      {ZorbelErrorCode_cantInvokeAnOpenExtension, "cantInvokeAnOpenExtension"},
      {ZorbelErrorCode_engineUsedForMultipleIDs, "engineUsedForMultipleIDs"},
      {ZorbelErrorCode_engineRefcountIncreased, "engineRefcountIncreased"},
      {ZorbelErrorCode_engineRefcountDecreased, "engineRefcountDecreased"},
      {ZorbelErrorCode_internalError, "internalError"},
      {ZorbelErrorCode_systemError, "systemError"},
      {ZorbelErrorCode_PlayerAllocationFailed, "PlayerAllocationFailed"},
      {ZorbelErrorCode_needToClosePreviousBlinkoPanels, "needToClosePreviousBlinkoPanels"},
      {ZorbelErrorCode_incompatibleVersion, "incompatibleVersion"},
      {ZorbelErrorCode_unregisterExtCallbackNotFound, "unregisterExtCallbackNotFound"},
      {ZorbelErrorCode_addScriptEngineIncludeSearchPathCallbackNotFound,
       "addScriptEngineIncludeSearchPathCallbackNotFound"},
      {ZorbelErrorCode_removeScriptEngineIncludeSearchPathCallbackNotFound,
       "removeScriptEngineIncludeSearchPathCallbackNotFound"},
      {ZorbelErrorCode_invalidSignature, "invalidSignature"},
      {ZorbelErrorCode_needToClosePreviousHtmlPanels, "needToClosePreviousHtmlPanels"},
      {ZorbelErrorCode_getCurrentKyroUserIdCallbackNotFound, "getCurrentKyroUserIdCallbackNotFound"},
      {ZorbelErrorCode_needToWaitFinishExecutingEvalScript, "needToWaitFinishExecutingEvalScript"},
      {ZorbelErrorCode_getAppMainWindowCallbackNotFound, "getAppMainWindowCallbackNotFound"},
      {ZorbelErrorCode_asyncEvalScriptCallbackNotFound, "asyncEvalScriptCallbackNotFound"},
  };
  if (result == ZorbelErrorCode_success) return "0";
  auto name = kNames.find(result);
  return std::to_string(result) + " (" + (name != kNames.end() ? name->second : "unknown") + ")";
}

// The library writes "Lumaro11-<application>.log" in the temporary folder, at the level of
// its LogLevel preference; the file exists once a line passed that level.
void PrintLibraryLog(const std::string& filter) {
  char folder[4096] = {};
  DWORD length = GetTempPathA(sizeof(folder), folder);
  // Zero is a failure, and a length that reaches the buffer size is the size that would have been
  // needed, with no usable path in the buffer.
  if (length == 0 || length >= sizeof(folder)) {
    std::printf("no temporary folder\n");
    return;
  }
  // GetTempPathA ends the folder with a separator, so the file name follows without another one.
  std::string path = std::string(folder) + "Lumaro11-" + g_host.options.appName + ".log";
  std::ifstream file(path);
  if (!file) {
    std::printf("no log file at %s (the LogLevel preference keeps it quiet)\n", path.c_str());
    return;
  }
  std::string text;
  while (std::getline(file, text)) {
    // std::getline removes the line feed alone; for a file with Windows line ends the carriage
    // return would remain and Shown would print it as "\r" after the text.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (filter.empty() || text.find(filter) != std::string::npos) std::printf("  %s\n", Shown(text.c_str()).c_str());
  }
}

// The engine record of an extension, when the engine was told where to record
// (LUMARO_ENGINE_RECORD_DIR); empty otherwise.
std::string EngineRecordPath(const std::string& extensionId) {
  const char* folder = std::getenv("LUMARO_ENGINE_RECORD_DIR");
  if (folder == nullptr || *folder == '\0') return {};
  // As the engine names it: an id that could leave the folder records as "unnamed".
  bool plain = !extensionId.empty() && extensionId != "." && extensionId != ".." &&
               extensionId.find_first_of("/\\") == std::string::npos;
  return std::string(folder) + "/" + (plain ? extensionId : std::string("unnamed")) + ".jsonl";
}

// The lines of the record, or none when there is no record (yet).
std::vector<std::string> EngineRecordLines(const std::string& extensionId) {
  std::vector<std::string> lines;
  std::string path = EngineRecordPath(extensionId);
  if (path.empty()) return lines;
  std::ifstream file(path);
  std::string text;
  while (std::getline(file, text))
    if (!text.empty()) lines.push_back(text);
  return lines;
}

// A step is an event ("window", "end", ...) or the name of a procedure the engine called.
bool IsRecordOfEvent(const std::string& line, const std::string& event) {
  // A text search, not a JSON parse: it relies on the record having no blanks around the colon.
  // The closing quote belongs to the pattern, so "end" does not match an event called "ended". A
  // procedure name counts only on a line whose event is "call".
  return line.find("\"event\":\"" + event + "\"") != std::string::npos ||
         (line.find("\"event\":\"call\"") != std::string::npos &&
          line.find("\"procedure\":\"" + event + "\"") != std::string::npos);
}

void PrintEngineRecord(const std::string& extensionId) {
  // The path is tested first to tell two cases apart: recording that is switched off, and a record
  // that is missing or still empty, which prints as 0 lines.
  if (EngineRecordPath(extensionId).empty()) {
    std::printf("no engine record: LUMARO_ENGINE_RECORD_DIR is not set\n");
    return;
  }
  std::vector<std::string> lines = EngineRecordLines(extensionId);
  std::printf("engine record of %s: %zu lines\n", extensionId.c_str(), lines.size());
  for (const std::string& line : lines) std::printf("  %s\n", Shown(line.c_str()).c_str());
}

// Waits until the record holds the event, pumping the main thread meanwhile so that the
// library's work on it (replies, events, unloads) goes on.
void WaitForEngineEvent(const std::string& extensionId, const std::string& event, DWORD limit) {
  const ULONGLONG end = GetTickCount64() + limit;
  // Each round looks at the record first and at the clock second, so even a limit of 0 checks
  // once. Lines from before the command count too: a step that was already recorded ends the wait
  // immediately.
  for (;;) {
    for (const std::string& line : EngineRecordLines(extensionId)) {
      if (IsRecordOfEvent(line, event)) {
        std::printf("engine of %s recorded %s\n", extensionId.c_str(), event.c_str());
        return;
      }
    }
    if (GetTickCount64() >= end) break;
    MSG message;
    // Handling messages here does not start another command, because the reader holds back its
    // next line until the current one is reported done, and that report is posted only after
    // RunCommand returns.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // PeekMessageW has taken the quit message out of the queue. Posting it again lets the loop
        // in main see it; without this the host would keep running after its window was closed.
        PostQuitMessage(static_cast<int>(message.wParam));
        std::printf("engine of %s: no %s before the host ended\n", extensionId.c_str(), event.c_str());
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // A short pause between rounds, so the wait does not keep a processor busy reading the file
    // over and over.
    Sleep(10);
  }
  std::printf("engine of %s: no %s within %lu ms\n", extensionId.c_str(), event.c_str(),
              static_cast<unsigned long>(limit));
}

// The words of a command line, each with where it starts in the line.
struct Word {
  std::string text;
  size_t position;
};

// Splits at blanks and records where each word starts. "dispatch T - {a: 1}" gives positions 0, 9,
// 11, 13 and 17; the position lets RunKnownCommand take the rest of the line from 13 as "{a: 1}",
// although the data is two words here.
std::vector<Word> Words(const std::string& line) {
  std::vector<Word> words;
  const char* blanks = " \t\r\n\f\v";
  for (size_t start = line.find_first_not_of(blanks); start != std::string::npos;
       start = line.find_first_not_of(blanks, start)) {
    size_t end = line.find_first_of(blanks, start);
    // The last word may run to the end of the line. Setting end to the size keeps the length
    // right, and the next search from there finds nothing and ends the loop.
    if (end == std::string::npos) end = line.size();
    words.push_back({line.substr(start, end - start), start});
    start = end;
  }
  return words;
}

// A scale factor: the whole word is a finite decimal number that a float holds.
bool ParseScale(const std::string& word, float* factor) {
  // strtof reports a range error through errno but does not clear it on success, so an old value
  // would make a good number look wrong.
  errno = 0;
  char* end = nullptr;
  float value = std::strtof(word.c_str(), &end);
  // The end pointer rejects both a word without a number and one with text behind it, such as
  // "1.5x". The range test catches "1e99", too large for a float, and isfinite catches "inf" and
  // "nan", which strtof accepts. The output is written only when these tests pass.
  if (end == word.c_str() || *end != 0 || errno == ERANGE || !std::isfinite(value)) return false;
  *factor = value;
  return true;
}

void Listen(const std::string& type) {
  for (const std::string& known : g_host.listenedTypes) {
    if (known == type) return;
  }
  // The type is remembered only when the library accepted the listener, so after a failure the
  // next dispatch of that type tries again.
  ZorbelErrorCode result = ZorbelAddEventListener(type.c_str(), OnEvent, nullptr);
  if (result == 0) g_host.listenedTypes.push_back(type);
}

// Runs one command line; false when its arguments do not fit the command.
bool RunKnownCommand(const std::string& line, const std::vector<Word>& words) {
  const std::string& command = words[0].text;
  const size_t count = words.size();
  // Yields null past the last word, so the count checks in the branches come before any use that
  // needs a text. The pointers belong to words and are valid while the command runs.
  auto argument = [&](size_t index) -> const char* { return index < count ? words[index].text.c_str() : nullptr; };
  // The rest of the line from the word's own place, blanks inside it kept.
  auto rest = [&](size_t index) { return index < count ? line.substr(words[index].position) : std::string(); };
  if (command == "help") {
    PrintHelp();
  } else if (command == "list") {
    std::printf("%zu extensions registered\n", g_host.registered.size());
    for (const auto& [id, entry] : g_host.registered) {
      // The stored texts were escaped at registration and need no second pass through Shown.
      std::printf("  %-34s %-11s %s menu=\"%s\"\n", id.c_str(), WindowTypeText(entry.windowType), entry.trust.c_str(),
                  entry.menuName.c_str());
    }
  } else if (command == "dispatch") {
    if (count < 2) return false;
    // The listener is attached before the event is sent, so the delivery appears in the output
    // even for a type that was not used before.
    Listen(words[1].text);
    ZorbelEvent event{};
    event.type = const_cast<char*>(argument(1));
    event.scope = ZorbelEventScope_APPLICATION;
    event.appId = const_cast<char*>(g_host.options.appName.c_str());
    // A single "-" means no extension. It has to be typed when DATA follows, because the arguments
    // are told apart by their place.
    event.extensionId = count > 2 && words[2].text != "-" ? const_cast<char*>(argument(2)) : nullptr;
    // A named variable, so that the pointer stored in the event stays valid throughout the
    // ZorbelDispatchEvent call.
    std::string data = rest(3);
    event.data = count > 3 ? const_cast<char*>(data.c_str()) : nullptr;
    std::printf("ZorbelDispatchEvent -> %s (delivered later, from the message loop)\n",
                ResultText(ZorbelDispatchEvent(&event)).c_str());
  } else if (command == "menu") {
    if (count != 3) return false;
    std::printf("ZorbelMenuCall -> %s\n", ResultText(ZorbelMenuCall(argument(1), argument(2))).c_str());
  } else if (command == "state") {
    if (count != 3) return false;
    ZorbelStateChangeData change{};
    const std::string& kind = words[2].text;
    if (kind == "focus")
      change.change = ZorbelGetFocus;
    else if (kind == "blur")
      change.change = ZorbelLoseFocus;
    else if (kind == "offline")
      change.change = ZorbelGoOffline;
    else if (kind == "online")
      change.change = ZorbelGoOnline;
    else if (kind == "reskin")
      change.change = ZorbelReskin;
    else
      change.change = 99;
    // The skin is attached to every change, not to reskin alone.
    change.skinInfo = &g_skin.info;
    const char* id = words[1].text == "-" ? nullptr : argument(1);
    std::printf("ZorbelNotifyStateChange -> %s\n", ResultText(ZorbelNotifyStateChange(id, &change)).c_str());
  } else if (command == "load") {
    if (count != 2) return false;
    std::printf("ZorbelLoadExtension -> %s\n", ResultText(ZorbelLoadExtension(argument(1))).c_str());
  } else if (command == "unload") {
    if (count != 2) return false;
    std::printf("ZorbelUnloadExtension -> %s\n", ResultText(ZorbelUnloadExtension(argument(1))).c_str());
  } else if (command == "engine") {
    if (count != 2) return false;
    PrintEngineRecord(words[1].text);
  } else if (command == "wait") {
    if (count != 3 && count != 4) return false;
    DWORD limit = 5000;
    if (count == 4) {
      char* end = nullptr;
      unsigned long value = std::strtoul(argument(3), &end, 10);
      // Refuses text that is not a number, text after the number such as "5s", and more than
      // 600000 ms, which is ten minutes. "-1" fails as well, since strtoul turns it into a very
      // large value.
      if (end == argument(3) || *end != '\0' || value > 600000) return false;
      limit = static_cast<DWORD>(value);
    }
    WaitForEngineEvent(words[1].text, words[2].text, limit);
  } else if (command == "usage") {
    PrintUsageRecord();
  } else if (command == "dump") {
    std::vector<char> buffer(4096);
    ZorbelErrorCode result = ZorbelDumpInstallationInfo(buffer.data());
    // The buffer is printed only after a success; on an error just the code appears.
    std::printf("ZorbelDumpInstallationInfo -> %s %s\n", ResultText(result).c_str(),
                result == 0 ? Shown(buffer.data()).c_str() : "");
  } else if (command == "logs") {
    std::string logs;
    ZorbelErrorCode result = ZorbelCollectRecentLogs(logs);
    std::printf("ZorbelCollectRecentLogs -> %s\n%s", ResultText(result).c_str(), logs.c_str());
  } else if (command == "log") {
    PrintLibraryLog(rest(1));
  } else if (command == "jobs") {
    ZorbelJob** jobs = nullptr;
    ZorbelErrorCode result = ZorbelGetJobs(&jobs);
    int jobCount = 0;
    // The array ends at a null pointer, and an array pointer that stayed null counts as 0 jobs.
    // The count is taken before ZorbelPurgeJobs, because jobs must not be read after that.
    for (ZorbelJob** job = jobs; job != nullptr && *job != nullptr; ++job) ++jobCount;
    std::printf("ZorbelGetJobs -> %s, %d jobs\n", ResultText(result).c_str(), jobCount);
    if (result == 0) ZorbelPurgeJobs(jobs);
  } else if (command == "version") {
    int32_t major = 0, minor = 0, micro = 0;
    ZorbelGetVersion(&major, &minor, &micro);
    std::printf("library version %d.%d.%d\n", major, minor, micro);
  } else if (command == "scale") {
    if (count != 2) return false;
    float factor = 0;
    if (!ParseScale(words[1].text, &factor)) {
      std::printf("scale: '%s' is not a scale factor; expected a decimal number such as 1.5\n", words[1].text.c_str());
      // True although the word was refused: the message above has already explained it, and false
      // would add the usage line.
      return true;
    }
    std::printf("ZorbelSetScaleFactor -> %s\n", ResultText(ZorbelSetScaleFactor(factor)).c_str());
  } else if (command == "quit") {
    // Posted, not sent, so this command finishes first. DefWindowProcA answers WM_CLOSE by
    // destroying the window, WM_DESTROY posts the quit message, and that ends the loop in main.
    PostMessageW(g_host.mainWindow, WM_CLOSE, 0, 0);
  }
  return true;
}

void RunCommand(const std::string& line) {
  std::vector<Word> words = Words(line);
  if (words.empty()) return;
  // Typed commands are on the screen already; piped ones are echoed so a run reads in order.
  if (!g_host.interactive) std::printf("> %s\n", line.c_str());
  // The name is checked before the arguments, which gives two different messages: "dispath x" is
  // an unknown command, while "dispatch" alone gets the usage of dispatch.
  const CommandUsage* command = FindCommand(words[0].text);
  if (command == nullptr) {
    std::printf("unknown command: %s (try help)\n", words[0].text.c_str());
  } else if (!RunKnownCommand(line, words)) {
    std::printf("wrong arguments for %s; usage: %s\n", command->name, command->usage);
  }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kCommandMessage: {
      std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lParam));
      // The catch keeps a C++ exception from leaving the window procedure and passing through the
      // message dispatcher. It also guarantees that the done message below is posted, without
      // which the reader would go on waiting.
      try {
        RunCommand(*line);
      } catch (const std::exception& failure) {
        std::printf("command failed: %s\n", failure.what());
      }
      // A command can leave text without a line end, which line buffering would hold back.
      std::fflush(stdout);
      // Behind whatever the command posted, so the reader resumes once that has run.
      PostMessageW(window, kCommandDoneMessage, 0, 0);
      return 0;
    }
    case kCommandDoneMessage: {
      std::fflush(stdout);
      // The lock pairs with the one in ReadCommands: busy cannot change between the reader's test
      // of it and its going to sleep, so the wake-up is not lost.
      std::lock_guard<std::mutex> lock(g_host.mutex);
      g_host.busy = false;
      g_host.commandDone.notify_all();
      return 0;
    }
    case kEvaluationDoneMessage: {
      std::unique_ptr<PendingEvaluation> pending(reinterpret_cast<PendingEvaluation*>(lParam));
      std::printf("host: EvalScriptAsync completes \"%s\"\n", pending->result.c_str());
      // The result text lives in pending, which is freed when this case returns. The library can
      // therefore rely on the pointer during the completion call and no longer.
      pending->completion(pending->context, ZorbelErrorCode_success, pending->result.c_str());
      return 0;
    }
    case WM_DESTROY:
      // Panels use this procedure as well, and closing one of them must not end the program. Just
      // the main window's own destruction posts the quit message.
      if (window == g_host.mainWindow) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);  // an A class: its texts are UTF-8
  }
}

// Reads lines and hands each to the main window, one at a time; at the end of the input the
// main window is closed, which ends the message loop.
void ReadCommands(HWND window, std::atomic<bool>* stop) {
  std::string line;
  while (!stop->load()) {
    if (g_host.interactive) {
      std::printf("> ");
      std::fflush(stdout);
    }
    if (!std::getline(std::cin, line)) break;
    // Taken before the line is posted. Should the main thread finish the command at once, it has
    // to wait for the mutex until the reader sleeps in wait, which releases it; otherwise busy
    // could be cleared before the reader starts waiting.
    std::unique_lock<std::mutex> lock(g_host.mutex);
    g_host.busy = true;
    if (!PostMessageW(window, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)))) break;
    // The condition is tested again after each wake-up, so a spurious one does no harm. A main
    // window that is already gone also ends the wait, since a done message sent to it would not
    // arrive.
    g_host.commandDone.wait(lock, [] { return !g_host.busy || !IsWindow(g_host.mainWindow); });
  }
  // Reached at the end of the input, after a failed post or when main has set stop. In the last
  // case the window no longer exists and the post has no effect.
  PostMessageW(window, WM_CLOSE, 0, 0);
}

// A folder the library cannot search is silently skipped by it: say so before set-up.
void WarnAboutExtensionFolder(const sample::Options& options) {
  // Without the option there is nothing to warn about, even if the folder field is empty. The
  // function prints its warning and returns, and set-up goes on in either case.
  if (!options.extensionFolderGiven) return;
  const std::string& folder = options.extensionFolder;
  const char* problem = nullptr;
  if (folder.empty()) {
    problem = "names no folder";
  } else {
    // A length of -1 makes the conversion include the terminating null, so units counts it and
    // wide ends properly for GetFileAttributesW.
    int units = MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0);
    std::u16string wide(units > 0 ? static_cast<size_t>(units) : 1, u'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, wide.data(), units);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      problem = "does not exist";
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      problem = "is not a folder";
  }
  if (problem != nullptr) {
    std::fprintf(stderr,
                 "sample-host: warning: --extensions '%s' %s; only the default extension folders are searched\n",
                 Shown(folder.c_str()).c_str(), problem);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The exit status is 2 for options that cannot be parsed, 1 when a window or the library cannot
  // be set up, and 0 otherwise.
  std::string error;
  if (!sample::ParseOptions(argc, argv, g_host.options, error)) {
    std::fprintf(stderr, "sample-host: %s\n%s", error.c_str(), sample::kUsage);
    return 2;
  }
  if (g_host.options.help) {
    std::printf("%s", sample::kUsage);
    PrintHelp();
    return 0;
  }
  // Output to a pipe is normally buffered in blocks. Line by line, the host's text keeps its place
  // relative to stderr and whatever else shares the output. setvbuf has to come before the first
  // print to stdout on this path.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.lpszClassName = kWindowClass;
  // Registered before any window is made, since the main window and the panels from OnGetPanel are
  // both created from this class.
  if (RegisterClassExA(&windowClass) == 0) {
    std::fprintf(stderr, "sample-host: cannot register the window class (%u)\n", GetLastError());
    return 1;
  }
  // Must exist before ZorbelSetup, because the callbacks hand it out, use it as the parent of
  // panels and post evaluations to it.
  g_host.mainWindow = CreateWindowExA(0, kWindowClass, g_host.options.appName.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 1024,
                                      768, nullptr, nullptr, nullptr, nullptr);
  if (g_host.mainWindow == nullptr) {
    std::fprintf(stderr, "sample-host: cannot create the main window (%u)\n", GetLastError());
    return 1;
  }

  int32_t major = 0, minor = 0, micro = 0;
  ZorbelGetVersion(&major, &minor, &micro);
  std::printf("sample-host: %s %s (%s), library %d.%d.%d, extensions in %s\n", g_host.options.appName.c_str(),
              g_host.options.appVersion.c_str(), g_host.options.locale.c_str(), major, minor, micro,
              g_host.options.extensionFolder.empty() ? "(none)" : g_host.options.extensionFolder.c_str());

  WarnAboutExtensionFolder(g_host.options);
  DWORD consoleMode = 0;
  // GetConsoleMode succeeds only for a console handle, so a failure means that the input is a pipe
  // or a file. The flag decides between showing a prompt and echoing commands.
  g_host.interactive = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &consoleMode) != FALSE;

  // The order of these steps matters: the session has to be open before MakeHostData copies its
  // handle, and the desktop service has to be registered before the library starts asking for
  // proxy settings.
  OpenUsageSession(g_host.options);
  StartDesktopService();
  ZorbelHostData hostData = MakeHostData(g_host.options);
  ZorbelErrorCode setup = ZorbelSetup(&hostData, &g_skin.info, g_host.options.offline ? 1 : 0);
  std::printf("ZorbelSetup -> %d, %zu extensions registered\n", setup, g_host.registered.size());
  if (setup != 0) {
    std::string logs;
    // The library's recent warnings and errors are fetched while it is still at hand, since they
    // tell more about the cause than the code printed above.
    ZorbelCollectRecentLogs(logs);
    std::fprintf(stderr, "sample-host: set-up failed\n%s", logs.c_str());
    DestroyWindow(g_host.mainWindow);
    CloseUsageSession();
    return 1;
  }

  // Loads and unloads show in the output, whatever caused them (a command, an event, an engine).
  Listen("com.norvane.quaxo.events.ExtensionLoaded");
  Listen("com.norvane.quaxo.events.ExtensionUnloaded");

  std::atomic<bool> stop{false};
  // Started after set-up and after the two listeners, so the first command finds the library
  // ready. The address of stop remains valid for the thread because main leaves through _Exit and
  // does not return past this point.
  std::thread reader(ReadCommands, g_host.mainWindow, &stop);
  MSG message;
  // GetMessageW returns 0 for the quit message and -1 for an error, and the comparison ends the
  // loop in both cases.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Set before the reader is woken, so that it finds stop true when it tests its loop and does not
  // read another line.
  stop = true;
  {
    // After quit, the window is destroyed before the done message of that command can be handled,
    // so the reader may still be waiting. Clearing busy here releases it.
    std::lock_guard<std::mutex> lock(g_host.mutex);
    g_host.busy = false;
    g_host.commandDone.notify_all();
  }

  // Called on the main thread once the loop has ended. The usage session is closed afterwards
  // because the library logs into it and may do so until it has terminated.
  std::printf("ZorbelTerminate -> %d\n", ZorbelTerminate());
  CloseUsageSession();
  // The reader may still wait for input that never comes; the process ends without it.
  reader.detach();
  // _Exit does not flush the C streams, so buffered output would be lost without this.
  std::fflush(stdout);
  // Skips the destructors of static objects, which the detached reader could still be using,
  // g_host.mutex among them. The status is 0 whatever ZorbelTerminate returned; its result can be
  // seen in the output.
  std::_Exit(0);
}
