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
#include <condition_variable>
#include <cstdio>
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
#include "win32posix/win32.h"

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;      // lParam: std::string* owned by the receiver
constexpr UINT kCommandDoneMessage = WM_APP + 2;  // posted behind the work a command caused
constexpr char kWindowClass[] = "ZorbelSampleHostWindow";

struct RegisteredExtension {
  std::string trust;
  std::string menuName;
  int32_t windowType = 0;
};

struct HostState {
  sample::Options options;
  HWND mainWindow = nullptr;
  std::map<std::string, RegisteredExtension> registered;  // by extension id, in id order
  std::vector<std::string> listenedTypes;
  int32_t deliveries = 0;
  // Hand-shake with the reader thread.
  std::mutex mutex;
  std::condition_variable commandDone;
  bool busy = false;
};

HostState g_host;

const char* Text(const char* text) { return text != nullptr ? text : "(null)"; }

const char* WindowTypeText(int32_t type) {
  switch (type) {
    case ZorbelWindowType_Panel: return "Panel";
    case ZorbelWindowType_ModalDialog: return "ModalDialog";
    case ZorbelWindowType_Modeless: return "Modeless";
    case ZorbelWindowType_Tooltip: return "Tooltip";
    case ZorbelWindowType_Custom: return "Custom";
    case ZorbelWindowType_Embedded: return "Embedded";
    case ZorbelWindowType_Dashboard: return "Dashboard";
    default: return "unknown";
  }
}

std::string GeometryText(const ZorbelWindowGeometry* geometry) {
  if (geometry == nullptr) return "none";
  return std::to_string(geometry->width) + "x" + std::to_string(geometry->height);
}

void PrintMenu(const ZorbelMenuItem* item, int depth) {
  for (; item != nullptr; item = item->next) {
    std::printf("%*s  item id=%s name=\"%s\" extension=%s\n", depth * 2, "", Text(item->menuId), Text(item->nameUtf8),
                Text(item->extensionId));
    PrintMenu(item->submenu, depth + 1);
  }
}

// ---- Host callbacks: each prints what the library asks and answers it. ----

ZorbelErrorCode OnRegisterExtension(const char* extensionId, const char* trust, ZorbelExtensionData* data) {
  std::string id = Text(extensionId);
  bool refuse = g_host.options.refused.count(id) != 0;
  std::printf("host: RegisterExtension %s (%s)%s\n", id.c_str(), Text(trust), refuse ? " -> refused by option" : "");
  if (data != nullptr) {
    std::printf("  type=%s menu=\"%s\" version=%s bundle=%s\n", WindowTypeText(data->windowType), Text(data->menuName),
                data->version != nullptr ? Text(data->version->text) : "none", Text(data->bundleId));
    std::printf("  main=%s\n  size=%s min=%s max=%s autoVisible=%d hideOnClose=%d\n", Text(data->mainUTF8Path),
                GeometryText(data->defaultGeometry).c_str(), GeometryText(data->minSize).c_str(),
                GeometryText(data->maxSize).c_str(), data->showWindowOnCreate, data->hideOnClose);
    for (int32_t i = 0; i < data->hostCount && data->hostList != nullptr; ++i) {
      std::printf("  host %s %s\n", Text(data->hostList[i].title), Text(data->hostList[i].versionStr));
    }
  }
  if (refuse) return ZorbelErrorCode_extensionRegistrationFailed;
  RegisteredExtension& entry = g_host.registered[id];
  entry.trust = Text(trust);
  entry.menuName = data != nullptr ? Text(data->menuName) : "";
  entry.windowType = data != nullptr ? data->windowType : 0;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnSetMenu(const char* extensionId, const char* menuPosition, ZorbelMenuItem* firstItem) {
  std::printf("host: SetMenu extension=%s position=%s\n", extensionId != nullptr ? extensionId : "(main menu)",
              menuPosition != nullptr ? menuPosition : "(default)");
  PrintMenu(firstItem, 0);
  return ZorbelErrorCode_success;
}

ZorbelRequestResult OnRequestStateChange(const char* extensionId, ZorbelStateChangeData data) {
  std::printf("host: RequestStateChange %s change=%d\n", Text(extensionId), data.change);
  return ZorbelRequestComplete;
}

ZorbelErrorCode OnAllocateEngine(const char* engineId) {
  std::printf("host: AllocateEvalScriptEngine %s\n", Text(engineId));
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnAllocateEngineType(const char* engineId, ZorbelExtensionPlayerType type) {
  std::printf("host: AllocateEvalScriptEngineType %s type=%d\n", Text(engineId), type);
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnDisposeEngine(const char* engineId) {
  std::printf("host: DisposeEvalScriptEngine %s\n", Text(engineId));
  return ZorbelErrorCode_success;
}

// The sample host has no script engine: every script evaluates to the empty text, which the
// host owns (a static empty text).
ZorbelErrorCode OnEvalScript(const char* engineId, const char* script, char** outResult) {
  std::printf("host: EvalScript %s (%zu bytes)\n", Text(engineId), script != nullptr ? std::strlen(script) : 0);
  static char empty[] = "";
  if (outResult != nullptr) *outResult = empty;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnEvalScriptAsync(const char* engineId, const char* script, ZorbelEvalScriptAsyncCompletion completion,
                                  void* context) {
  std::printf("host: EvalScriptAsync %s (%zu bytes)\n", Text(engineId), script != nullptr ? std::strlen(script) : 0);
  if (completion != nullptr) completion(context, ZorbelErrorCode_success, "");
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnUnregisterExtension(const char* extensionId) {
  std::printf("host: UnregisterExtension %s\n", Text(extensionId));
  g_host.registered.erase(Text(extensionId));
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnAddIncludePath(const char* engineId, const char* path) {
  std::printf("host: AddScriptEngineIncludeSearchPath %s %s\n", Text(engineId), Text(path));
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnRemoveIncludePath(const char* engineId, const char* path) {
  std::printf("host: RemoveScriptEngineIncludeSearchPath %s %s\n", Text(engineId), Text(path));
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnUpdateMenuItem(const char* extensionId, const char* label, bool enabled, bool checked) {
  std::printf("host: UpdateMenuItem %s \"%s\" enabled=%d checked=%d\n", Text(extensionId), Text(label), enabled,
              checked);
  return ZorbelErrorCode_success;
}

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
ZorbelErrorCode OnGetPanel(const char* extensionId, ZorbelWindowHandle* outWindow, ZorbelHtmlViewCallbacks*) {
  HWND panel = CreateWindowExA(0, kWindowClass, extensionId, WS_CHILD, 0, 0, 300, 400, g_host.mainWindow, nullptr,
                               nullptr, nullptr);
  std::printf("host: GetPanel %s -> %s\n", Text(extensionId), panel != nullptr ? "child window" : "failed");
  if (panel == nullptr) return ZorbelErrorCode_getPanelCallbackNotFound;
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
  static char user[] = "sample-user";
  std::printf("host: GetCurrentKyroUserId -> %s\n", user);
  if (outUserId != nullptr) *outUserId = user;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnGetAppMainWindow(ZorbelWindowHandle* outWindow) {
  std::printf("host: GetAppMainWindow\n");
  if (outWindow != nullptr) *outWindow = g_host.mainWindow;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnSetWindowTitle(const char* extensionId, const char* title) {
  std::printf("host: SetWindowTitle %s \"%s\"\n", Text(extensionId), Text(title));
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnGetWindowTitle(const char* extensionId, char** outTitle) {
  static char title[] = "Sample Host";
  std::printf("host: GetWindowTitle %s\n", Text(extensionId));
  if (outTitle != nullptr) *outTitle = title;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnSaveWindowGeometry(const char* extensionId, const ZorbelWindowGeometryEx* geometry) {
  if (geometry != nullptr) {
    std::printf("host: SaveWindowGeometry %s %d,%d %dx%d\n", Text(extensionId), geometry->x, geometry->y,
                geometry->width, geometry->height);
  }
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnNotifyVerificationResult(const char* extensionId, bool verified) {
  std::printf("host: NotifyVerificationResult %s signed=%d\n", Text(extensionId), verified);
  return ZorbelErrorCode_success;
}

bool OnGetExtensionScaleFactor(const char* extensionId, float* outScaleFactor) {
  std::printf("host: GetExtensionScaleFactor %s -> 1.0\n", Text(extensionId));
  if (outScaleFactor != nullptr) *outScaleFactor = 1.0f;
  return true;
}

ZorbelErrorCode OnNotifyPanelResult(const char* extensionId, bool obtained) {
  std::printf("host: NotifyPanelResult %s obtained=%d\n", Text(extensionId), obtained);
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
  std::printf("host: GrendGetKyroAccessTokenAsync client=%s scope=%s force=%d\n", Text(clientId), Text(scope),
              forceRefresh);
  if (completion) completion(0, "sample-access-token");
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnContinueToken(const char* targetClientId, const char* scope, const char*, const char*, const char*,
                                ZorbelKyroTokenCompletion completion) {
  std::printf("host: GrendGetKyroContinueTokenAsync target=%s scope=%s\n", Text(targetClientId), Text(scope));
  if (completion) completion(0, "sample-continue-token");
  return ZorbelErrorCode_success;
}

ZorbelErrorCode OnProfile(const char*, bool forceRefresh, ZorbelKyroTokenCompletion completion) {
  std::printf("host: GrendGetKyroProfileAsync force=%d\n", forceRefresh);
  if (completion) completion(0, "{\"name\":\"Sample User\"}");
  return ZorbelErrorCode_success;
}

void OnEvent(const ZorbelEvent* event, void*) {
  ++g_host.deliveries;
  std::printf("host: event delivered type=%s scope=%d appId=%s extension=%s data=%s\n", Text(event->type),
              event->scope, Text(event->appId), Text(event->extensionId), Text(event->data));
}

// ---- Host data ----

ZorbelHostData MakeHostData(const sample::Options& options) {
  ZorbelHostData data{};
  data.version = ZORBEL_HOST_DATA_VERSION;
  data.appName = const_cast<char*>(options.appName.c_str());
  data.appVersion = const_cast<char*>(options.appVersion.c_str());
  data.locale = const_cast<char*>(options.locale.c_str());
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
  return data;
}

// A light skin: grey application bar and panels.
struct Skin {
  ZorbelColor appBar{};
  ZorbelColor panel{};
  char fontFamily[16] = "Sans";
  ZorbelSkinInfo info{};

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

void PrintHelp() {
  std::printf(
      "commands:\n"
      "  list                              what the host registered\n"
      "  dispatch TYPE [EXTENSION [DATA]]  dispatch an event and show its delivery\n"
      "  menu EXTENSION MENUID             report a flyout-menu click\n"
      "  state EXTENSION|- focus|blur|offline|online|reskin\n"
      "  load EXTENSION | unload EXTENSION\n"
      "  dump                              write the installation dump and show its path\n"
      "  logs                              the library's recent warnings and errors\n"
      "  log [TEXT]                        the library's log file (the lines holding TEXT)\n"
      "  jobs | version | scale FACTOR | help | quit\n");
}

// The library writes "Lumaro11-<application>.log" in the temporary folder, at the level of
// its LogLevel preference; the file exists once a line passed that level.
void PrintLibraryLog(const std::string& filter) {
  char folder[4096] = {};
  DWORD length = GetTempPathA(sizeof(folder), folder);
  if (length == 0 || length >= sizeof(folder)) {
    std::printf("no temporary folder\n");
    return;
  }
  std::string path = std::string(folder) + "Lumaro11-" + g_host.options.appName + ".log";
  std::ifstream file(path);
  if (!file) {
    std::printf("no log file at %s (the LogLevel preference keeps it quiet)\n", path.c_str());
    return;
  }
  std::string text;
  while (std::getline(file, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (filter.empty() || text.find(filter) != std::string::npos) std::printf("  %s\n", text.c_str());
  }
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

void Listen(const std::string& type) {
  for (const std::string& known : g_host.listenedTypes) {
    if (known == type) return;
  }
  ZorbelErrorCode result = ZorbelAddEventListener(type.c_str(), OnEvent, nullptr);
  if (result == 0) g_host.listenedTypes.push_back(type);
}

void RunCommand(const std::string& line) {
  std::vector<std::string> words = Words(line);
  if (words.empty()) return;
  const std::string& command = words[0];
  std::printf("> %s\n", line.c_str());
  auto argument = [&](size_t index) -> const char* {
    return index < words.size() ? words[index].c_str() : nullptr;
  };
  if (command == "help") {
    PrintHelp();
  } else if (command == "list") {
    std::printf("%zu extensions registered\n", g_host.registered.size());
    for (const auto& [id, entry] : g_host.registered) {
      std::printf("  %-34s %-11s %s menu=\"%s\"\n", id.c_str(), WindowTypeText(entry.windowType), entry.trust.c_str(),
                  entry.menuName.c_str());
    }
  } else if (command == "dispatch" && words.size() >= 2) {
    Listen(words[1]);
    ZorbelEvent event{};
    event.type = const_cast<char*>(argument(1));
    event.scope = ZorbelEventScope_APPLICATION;
    event.appId = const_cast<char*>(g_host.options.appName.c_str());
    event.extensionId = words.size() > 2 && words[2] != "-" ? const_cast<char*>(argument(2)) : nullptr;
    std::string data = words.size() > 3 ? line.substr(line.find(words[3])) : "";
    event.data = words.size() > 3 ? const_cast<char*>(data.c_str()) : nullptr;
    std::printf("ZorbelDispatchEvent -> %d (delivered later, from the message loop)\n", ZorbelDispatchEvent(&event));
  } else if (command == "menu" && words.size() == 3) {
    std::printf("ZorbelMenuCall -> %d\n", ZorbelMenuCall(argument(1), argument(2)));
  } else if (command == "state" && words.size() == 3) {
    ZorbelStateChangeData change{};
    const std::string& kind = words[2];
    if (kind == "focus") change.change = ZorbelGetFocus;
    else if (kind == "blur") change.change = ZorbelLoseFocus;
    else if (kind == "offline") change.change = ZorbelGoOffline;
    else if (kind == "online") change.change = ZorbelGoOnline;
    else if (kind == "reskin") change.change = ZorbelReskin;
    else change.change = 99;
    change.skinInfo = &g_skin.info;
    const char* id = words[1] == "-" ? nullptr : argument(1);
    std::printf("ZorbelNotifyStateChange -> %d\n", ZorbelNotifyStateChange(id, &change));
  } else if (command == "load" && words.size() == 2) {
    ZorbelErrorCode result = ZorbelLoadExtension(argument(1));
    std::printf("ZorbelLoadExtension -> %d%s\n", result,
                result == ZorbelErrorCode_internalError ? " (no HTML hosting in this build, or an unknown id)" : "");
  } else if (command == "unload" && words.size() == 2) {
    std::printf("ZorbelUnloadExtension -> %d\n", ZorbelUnloadExtension(argument(1)));
  } else if (command == "dump") {
    std::vector<char> buffer(4096);
    ZorbelErrorCode result = ZorbelDumpInstallationInfo(buffer.data());
    std::printf("ZorbelDumpInstallationInfo -> %d %s\n", result, result == 0 ? buffer.data() : "");
  } else if (command == "logs") {
    std::string logs;
    ZorbelErrorCode result = ZorbelCollectRecentLogs(logs);
    std::printf("ZorbelCollectRecentLogs -> %d\n%s", result, logs.c_str());
  } else if (command == "log") {
    PrintLibraryLog(words.size() > 1 ? line.substr(line.find(words[1])) : "");
  } else if (command == "jobs") {
    ZorbelJob** jobs = nullptr;
    ZorbelErrorCode result = ZorbelGetJobs(&jobs);
    int count = 0;
    for (ZorbelJob** job = jobs; job != nullptr && *job != nullptr; ++job) ++count;
    std::printf("ZorbelGetJobs -> %d, %d jobs\n", result, count);
    if (result == 0) ZorbelPurgeJobs(jobs);
  } else if (command == "version") {
    int32_t major = 0, minor = 0, micro = 0;
    ZorbelGetVersion(&major, &minor, &micro);
    std::printf("library version %d.%d.%d\n", major, minor, micro);
  } else if (command == "scale" && words.size() == 2) {
    std::printf("ZorbelSetScaleFactor -> %d\n", ZorbelSetScaleFactor(std::stof(words[1])));
  } else if (command == "quit") {
    PostMessageW(g_host.mainWindow, WM_CLOSE, 0, 0);
  } else {
    std::printf("unknown command or wrong arguments: %s (try help)\n", line.c_str());
  }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kCommandMessage: {
      std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lParam));
      try {
        RunCommand(*line);
      } catch (const std::exception& failure) {
        std::printf("command failed: %s\n", failure.what());
      }
      std::fflush(stdout);
      // Behind whatever the command posted, so the reader resumes once that has run.
      PostMessageW(window, kCommandDoneMessage, 0, 0);
      return 0;
    }
    case kCommandDoneMessage: {
      std::fflush(stdout);
      std::lock_guard<std::mutex> lock(g_host.mutex);
      g_host.busy = false;
      g_host.commandDone.notify_all();
      return 0;
    }
    case WM_DESTROY:
      if (window == g_host.mainWindow) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Reads lines and hands each to the main window, one at a time; at the end of the input the
// main window is closed, which ends the message loop.
void ReadCommands(HWND window, std::atomic<bool>* stop) {
  std::string line;
  while (!stop->load() && std::getline(std::cin, line)) {
    std::unique_lock<std::mutex> lock(g_host.mutex);
    g_host.busy = true;
    if (!PostMessageW(window, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)))) break;
    g_host.commandDone.wait(lock, [] { return !g_host.busy || !IsWindow(g_host.mainWindow); });
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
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
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExA(&windowClass) == 0) {
    std::fprintf(stderr, "sample-host: cannot register the window class (%u)\n", GetLastError());
    return 1;
  }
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

  ZorbelHostData hostData = MakeHostData(g_host.options);
  ZorbelErrorCode setup = ZorbelSetup(&hostData, &g_skin.info, g_host.options.offline ? 1 : 0);
  std::printf("ZorbelSetup -> %d, %zu extensions registered\n", setup, g_host.registered.size());
  if (setup != 0) {
    std::string logs;
    ZorbelCollectRecentLogs(logs);
    std::fprintf(stderr, "sample-host: set-up failed\n%s", logs.c_str());
    DestroyWindow(g_host.mainWindow);
    return 1;
  }

  std::atomic<bool> stop{false};
  std::thread reader(ReadCommands, g_host.mainWindow, &stop);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  stop = true;
  {
    std::lock_guard<std::mutex> lock(g_host.mutex);
    g_host.busy = false;
    g_host.commandDone.notify_all();
  }

  std::printf("ZorbelTerminate -> %d\n", ZorbelTerminate());
  // The reader may still wait for input that never comes; the process ends without it.
  reader.detach();
  std::fflush(stdout);
  std::_Exit(0);
}
