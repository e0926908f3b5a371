/*
 * Fills the host record with callbacks that log their arguments and give predictable answers, then
 * runs the library against it through Setup and Terminate. Callbacks that need the live object
 * find it through g_current. An asynchronous evaluation waits as a window message, a thread or a
 * held entry, and Complete finishes it and lowers the pending count. Evaluations and token
 * requests share one mutex, which is released before a completion is called. Bundles and engine
 * scripts go out as files, and engine records are read back from files by polling, with the
 * message loop pumped between reads.
 */
#include "HtmlHost.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "TestSigner.h"
#include "sabro/SabroTesting.h"

namespace zorbel::e2e {
namespace {

constexpr UINT kEvaluationDoneMessage = WM_APP + 40;  // lParam: an Evaluation* owned by the receiver
constexpr char kMainWindowClass[] = "ZorbelTestHtmlHostWindow";
constexpr char kPanelWindowClass[] = "ZorbelTestHtmlHostPanel";

// Set by the constructor and cleared by the destructor. Static callbacks have no `this`, so they
// go through this pointer and must cope with null when no host exists.
HtmlHost* g_current = nullptr;

using zorbel::test::RecordingHost;

// Building a std::string from a null pointer is undefined, so null becomes a visible marker that
// tests can compare with.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }
const char* Flag(bool value) { return value ? "true" : "false"; }

// The length -1 makes both conversions include the terminator, which is cut off at the end: "abc"
// counts 4 units, fills 4 and is resized to 3. When the count fails with 0, the buffer holds one
// zero unit and the result is empty.
std::u16string Wide(const std::string& text) {
  int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::u16string wide(units > 0 ? static_cast<size_t>(units) : 1, u'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), units);
  wide.resize(wide.size() - 1);
  return wide;
}

ZorbelRequestResult OnRequestStateChange(const char* extensionId, ZorbelStateChangeData data) {
  RecordingHost::Record("RequestStateChange", {Text(extensionId), std::to_string(data.change)});
  return ZorbelRequestComplete;
}

ZorbelErrorCode OnAllocateEngineType(const char* engineId, ZorbelExtensionPlayerType type) {
  return RecordingHost::Record("AllocateEvalScriptEngineType", {Text(engineId), std::to_string(type)});
}

// The code that Record gives back decides whether the caller gets a result: with a non-zero code
// `*outResult` is left untouched.
ZorbelErrorCode OnEvalScript(const char* engineId, const char* script, char** outResult) {
  ZorbelErrorCode code = RecordingHost::Record("EvalScript", {Text(engineId), Text(script)});
  // The host owns the text it answers; it stays until the next evaluation.
  static std::string result;
  // Replaced before the code is looked at, so even an evaluation that answers an error ends the
  // life of the text handed out earlier.
  result = HtmlHost::SyncResult(Text(script));
  if (code == 0 && outResult != nullptr) *outResult = result.data();
  return code;
}

ZorbelErrorCode OnEngineAllocated(void*) { return RecordingHost::Record("EngineAllocated", {}); }
ZorbelErrorCode OnEngineDisposed(void*) { return RecordingHost::Record("EngineDisposed", {}); }

ZorbelErrorCode OnGetAppMainWindow(ZorbelWindowHandle* outWindow) {
  ZorbelErrorCode code = RecordingHost::Record("GetAppMainWindow", {});
  // The handle is written whatever code Record gave, and is null when there is no current host.
  if (outWindow != nullptr) *outWindow = g_current != nullptr ? g_current->mainWindow : nullptr;
  return code;
}

ZorbelErrorCode OnSetWindowTitle(const char* extensionId, const char* title) {
  return RecordingHost::Record("SetWindowTitle", {Text(extensionId), Text(title)});
}

ZorbelErrorCode OnGetWindowTitle(const char* extensionId, char** outTitle) {
  static char title[] = "Test Host";
  ZorbelErrorCode code = RecordingHost::Record("GetWindowTitle", {Text(extensionId)});
  if (outTitle != nullptr) *outTitle = title;
  return code;
}

ZorbelErrorCode OnSaveWindowGeometry(const char* extensionId, const ZorbelWindowGeometryEx* geometry) {
  // The geometry becomes one argument in the order x, y, width, height, for example
  // "10,20,300,400".
  std::string text = geometry == nullptr ? "(null)"
                                         : std::to_string(geometry->x) + "," + std::to_string(geometry->y) + "," +
                                               std::to_string(geometry->width) + "," + std::to_string(geometry->height);
  return RecordingHost::Record("SaveWindowGeometry", {Text(extensionId), text});
}

ZorbelErrorCode OnNotifyVerificationResult(const char* extensionId, bool verified) {
  return RecordingHost::Record("NotifyVerificationResult", {Text(extensionId), Flag(verified)});
}

// Asked on an engine request's thread: it records nothing, the table is the host thread's.
bool OnGetExtensionScaleFactor(const char*, float* outScaleFactor) {
  if (outScaleFactor != nullptr) *outScaleFactor = 1.0f;
  return true;
}

ZorbelErrorCode OnNotifyPanelResult(const char* extensionId, bool obtained) {
  return RecordingHost::Record("NotifyPanelResult", {Text(extensionId), Flag(obtained)});
}

ZorbelErrorCode OnGetIngestEnvironmentStage(bool* outIsStaging) {
  if (outIsStaging != nullptr) *outIsStaging = false;
  return ZorbelErrorCode_success;
}

void OnPanelClose(const char* extensionId) { RecordingHost::Record("PanelClose", {Text(extensionId)}); }

std::string DemoKit(const char* name) { return std::string(ZORBEL_DEMO_KIT) + "/" + name; }

// The folder name occurs in two spellings, and on a case-sensitive file system they are different
// paths. The lower-case one wins when it exists; the other is returned without a check that it is
// there.
std::string ManifestOf(const std::string& bundle) {
  std::string lower = bundle + "/quaxo/manifest.xml";
  return std::filesystem::exists(lower) ? lower : bundle + "/QUAXO/manifest.xml";
}

}  // namespace

// RapidJSON asserts on a member lookup in a non-object and on GetString of another type, so both
// are tested first. A line that did not parse leaves a null document and therefore reads as "".
std::string EngineRecord::Text(const char* member) const {
  if (!json.IsObject() || !json.HasMember(member) || !json[member].IsString()) return "";
  return json[member].GetString();
}

// Only a JSON true counts: a number 1 or a text "true" gives false.
bool EngineRecord::Flag(const char* member) const {
  const rapidjson::Value* value = Member(member);
  return value != nullptr && value->IsBool() && value->GetBool();
}

// The pointer leads into this record's own document, so it must not be used after the record is
// gone.
const rapidjson::Value* EngineRecord::Member(const char* member) const {
  return json.IsObject() && json.HasMember(member) ? &json[member] : nullptr;
}

// The integer tests come first because a double cannot hold every 64-bit value exactly. The
// unsigned branch is reached only above the int64_t maximum, where the cast wraps:
// 18446744073709551615 becomes -1. A fraction is cut off, so 12.7 gives 12.
int64_t EngineRecord::Number(const char* member) const {
  if (!json.IsObject() || !json.HasMember(member)) return 0;
  const rapidjson::Value& value = json[member];
  if (value.IsInt64()) return value.GetInt64();
  if (value.IsUint64()) return static_cast<int64_t>(value.GetUint64());
  if (value.IsNumber()) return static_cast<int64_t>(value.GetDouble());
  return 0;
}

RecordMatch EventIs(const std::string& event) {
  // The text is captured by value, so the matcher may outlive the argument it was made from.
  return [event](const EngineRecord& record) { return record.Text("event") == event; };
}

RecordMatch CallOf(const std::string& procedure) {
  return [procedure](const EngineRecord& record) { return record.Is("call") && record.Text("procedure") == procedure; };
}

RecordMatch TextStarting(const std::string& prefix) {
  return [prefix](const EngineRecord& record) {
    // A text shorter than the prefix compares unequal and does not match; an empty prefix matches
    // every "text" record.
    return record.Is("text") && record.Text("text").compare(0, prefix.size(), prefix) == 0;
  };
}

RecordMatch MessageIs(UINT message) {
  return [message](const EngineRecord& record) {
    return (record.Is("message") || record.Is("threadMessage")) &&
           record.Number("message") == static_cast<int64_t>(message);
  };
}

// Members are initialized in the order of their declaration, so `extensions` has to stay declared
// before `host`, which is built from it.
HtmlHost::HtmlHost(const char* appName, const char* appVersion)
    : extensions(zorbel::test::MakeTestFolder("extensions")),
      records(zorbel::test::MakeTestFolder("engine-records")),
      scripts(zorbel::test::MakeTestFolder("engine-scripts")),
      host(extensions),
      m_appName(appName),
      m_appVersion(appVersion) {
  g_current = this;
  ZorbelHostData& record = host.record;
  // The record keeps raw pointers into m_appName and m_appVersion. These strings must stay
  // unchanged while the library may read the record; the deleted copy operations keep the object
  // from being duplicated with pointers into another one.
  record.appName = m_appName.data();
  record.appVersion = m_appVersion.data();
  record.ZorbelRequestStateChange = OnRequestStateChange;
  record.ZorbelEvalScriptFn = OnEvalScript;
  record.GetPanel = OnGetPanel;
  record.EngineAllocated = OnEngineAllocated;
  record.EngineDisposed = OnEngineDisposed;
  record.unloadOnDialogClose = 1;
  record.ZorbelAllocateEvalScriptEngineType = OnAllocateEngineType;
  record.hostLumaroHtmlEngineDirectory = const_cast<char*>(ZORBEL_ENGINE_STAND_IN_DIR);
  record.GetAppMainWindow = OnGetAppMainWindow;
  record.ZorbelEvalScriptAsyncFn = OnEvalScriptAsync;
  record.SetWindowTitle = OnSetWindowTitle;
  record.GetWindowTitle = OnGetWindowTitle;
  record.SaveWindowGeometry = OnSaveWindowGeometry;
  record.NotifyVerificationResult = OnNotifyVerificationResult;
  record.asyncEvalScriptEnabled = true;
  record.GetExtensionScaleFactor = OnGetExtensionScaleFactor;
  record.NotifyPanelResult = OnNotifyPanelResult;
  record.GetIngestEnvironmentStage = OnGetIngestEnvironmentStage;
  record.GrendGetKyroAccessTokenAsync = OnAccessToken;
  record.GrendGetKyroContinueTokenAsync = OnContinueToken;
  record.GrendGetKyroProfileAsync = OnProfile;

  SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR", Wide(records).c_str());
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", Wide(scripts).c_str());

  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Without the variable there is no isolated store to write to, so the test fails and the
  // certificate is copied nowhere.
  if (config == nullptr) {
    ADD_FAILURE() << "XDG_CONFIG_HOME is not set: the test runs outside tests/support/isolate";
  } else {
    std::filesystem::path store = std::filesystem::path(config) / "win32posix" / "certificates" / "ROOT";
    std::filesystem::create_directories(store);
    std::filesystem::copy_file(DemoKit("demo-ca.pem"), store / "zorbel-demo-ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // A window class name can be registered once per process, and a second attempt fails. The static
  // runs the registration for the first host, and later hosts check the remembered outcome.
  static const bool registered = [] {
    WNDCLASSEXA main{};
    main.cbSize = sizeof(main);
    main.lpfnWndProc = MainWindowProc;
    main.lpszClassName = kMainWindowClass;
    WNDCLASSEXA panel{};
    panel.cbSize = sizeof(panel);
    panel.lpfnWndProc = DefWindowProcA;
    panel.lpszClassName = kPanelWindowClass;
    return RegisterClassExA(&main) != 0 && RegisterClassExA(&panel) != 0;
  }();
  EXPECT_TRUE(registered);
  mainWindow = CreateWindowExA(0, kMainWindowClass, "Test Host", WS_OVERLAPPEDWINDOW, 0, 0, 1024, 768, nullptr, nullptr,
                               nullptr, nullptr);
  EXPECT_NE(mainWindow, nullptr);
  // As a host's main window is: panels and views in it can then be visible.
  if (mainWindow != nullptr) ShowWindow(mainWindow, SW_SHOW);
}

HtmlHost::~HtmlHost() {
  // Has to come first: it joins the completion threads, which use this object, and g_current must
  // still be set for callbacks made while the library shuts down.
  Terminate();
  // Completions still queued would reach a library that is gone: drop them.
  MSG message;
  // The null test matters because PeekMessageW with a null window looks at messages of all the
  // thread's windows. The filter takes out just the completion message, whose lParam owns an
  // Evaluation that is freed here without calling its completion.
  while (mainWindow != nullptr &&
         PeekMessageW(&message, mainWindow, kEvaluationDoneMessage, kEvaluationDoneMessage, PM_REMOVE)) {
    delete reinterpret_cast<Evaluation*>(message.lParam);
  }
  if (mainWindow != nullptr) DestroyWindow(mainWindow);
  Pump();
  SetEnvironmentVariableW(u"LUMARO_ENGINE_RECORD_DIR", nullptr);
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", nullptr);
  // A host made later may have taken the pointer over, and it must then keep it.
  if (g_current == this) g_current = nullptr;
}

HtmlHost* HtmlHost::Current() { return g_current; }

ZorbelErrorCode HtmlHost::Setup(int32_t offline) {
  ZorbelErrorCode code = Zorbel().Setup(&host.record, &skin.info, offline);
  // Set on success only, so a failed Setup is not followed by a library Terminate.
  if (code == 0) m_setUp = true;
  return code;
}

ZorbelErrorCode HtmlHost::Terminate() {
  JoinCompletionThreads();
  if (!m_setUp) return 0;
  // Cleared before the library call, so the destructor does not terminate a second time after a
  // test has done so itself.
  m_setUp = false;
  return Zorbel().Terminate();
}

// When the file cannot be opened, nothing is streamed and the result is "".
std::string HtmlHost::Log() const {
  char folder[4096] = {};
  GetTempPathA(sizeof(folder), folder);
  std::ifstream file(std::string(folder) + "Lumaro11-" + m_appName + ".log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void HtmlHost::UseSynchronousScripts() {
  // Both fields change together, so the record does not announce asynchronous evaluation without a
  // callback for it.
  host.record.ZorbelEvalScriptAsyncFn = nullptr;
  host.record.asyncEvalScriptEnabled = false;
}

size_t HtmlHost::PendingEvaluations() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pending;
}

size_t HtmlHost::CompleteHeldEvaluations() {
  std::vector<Evaluation> held;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The list is taken out under the lock and completed without it, because Complete locks the
    // same non-recursive mutex and a completion may start another evaluation. One held during the
    // loop waits for the next call and is not counted: with two held and a third started by the
    // first, this returns 2.
    held.swap(m_held);
  }
  for (const Evaluation& evaluation : held) Complete(evaluation);
  return held.size();
}

void HtmlHost::Complete(const Evaluation& evaluation) {
  // Called without the lock, and before the count goes down: an evaluation stays pending until its
  // completion has returned.
  evaluation.completion(evaluation.context, ZorbelErrorCode_success, evaluation.result.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_pending;
}

void HtmlHost::JoinCompletionThreads() {
  // A completion may send to a window of the host thread: it pumps until they are done.
  if (!PumpUntil(
          [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_runningCompletions == 0;
          },
          30000))
    ADD_FAILURE() << "a completion thread did not end within 30 s";
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    threads.swap(m_completionThreads);
  }
  // When the count is 0 the threads have only their last unlock left, so the join is brief. It
  // also runs after a timeout, since destroying a joinable std::thread would end the process.
  for (std::thread& thread : threads) thread.join();
}

LRESULT CALLBACK HtmlHost::MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kEvaluationDoneMessage) {
    // Takes ownership before anything else, so the evaluation is freed even when no host is left
    // to complete it.
    std::unique_ptr<Evaluation> evaluation(reinterpret_cast<Evaluation*>(lParam));
    if (g_current != nullptr) g_current->Complete(*evaluation);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

ZorbelErrorCode HtmlHost::OnEvalScriptAsync(const char* engineId, const char* script,
                                            ZorbelEvalScriptAsyncCompletion completion, void* context) {
  ZorbelErrorCode code = RecordingHost::Record("EvalScriptAsync", {Text(engineId), Text(script)});
  HtmlHost* self = g_current;
  // With an error code, no completion or no host, nothing is started and the pending count stays
  // as it is.
  if (code != 0 || completion == nullptr || self == nullptr) return code;
  Evaluation evaluation{completion, context, AsyncResult(Text(script))};
  // Held until the pending count has been raised. A thread with a delay of 0 could otherwise reach
  // Complete first and take the unsigned count below zero.
  std::lock_guard<std::mutex> lock(self->m_mutex);
  switch (self->asyncCompletion) {
    case AsyncCompletion::MessageLoop:
      if (!PostMessageW(self->mainWindow, kEvaluationDoneMessage, 0,
                        reinterpret_cast<LPARAM>(new Evaluation(evaluation)))) {
        ADD_FAILURE() << "cannot post the completion of an evaluation";
        return ZorbelErrorCode_evalScriptCallbackFailed;
      }
      break;
    case AsyncCompletion::Thread:
      // Raised before the thread exists, so JoinCompletionThreads cannot see 0 while a completion
      // is still to come.
      ++self->m_runningCompletions;
      self->m_completionThreads.emplace_back([self, evaluation] {
        Sleep(static_cast<DWORD>(self->asyncDelayMs));
        self->Complete(evaluation);
        // A separate lock after Complete has released its own. Lowering the count last tells the
        // joining side that the completion has already returned.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        --self->m_runningCompletions;
      });
      break;
    case AsyncCompletion::Held:
      self->m_held.push_back(evaluation);
      break;
  }
  ++self->m_pending;
  return ZorbelErrorCode_success;
}

ZorbelErrorCode HtmlHost::OnGetPanel(const char* extensionId, ZorbelWindowHandle* outWindow,
                                     ZorbelHtmlViewCallbacks* callbacks) {
  HtmlHost* self = g_current;
  const std::string id = Text(extensionId);
  // Refusal is decided before a window is made, so a refused id leaves no entry in `panels`.
  if (self == nullptr || self->refusedPanels.count(id) != 0) {
    RecordingHost::Record("GetPanel", {id, "refused"});
    return ZorbelErrorCode_getPanelCallbackNotFound;
  }
  int32_t windowType = 0;
  std::string size = "300x400";
  // There is no break, so the last registration of the id sets the type. An empty size keeps the
  // earlier one, or the default if none was given.
  for (const Registration& registration : Host().registrations) {
    if (registration.id != id) continue;
    windowType = registration.windowType;
    if (!registration.size.empty()) size = registration.size;
  }
  // atoi stops at the first character that is not a digit: "300x400" gives 300 here, and reading
  // on after the 'x' gives 400.
  const int width = std::atoi(size.c_str());
  const int height = std::atoi(size.c_str() + size.find('x') + 1);
  // As a child of the main window, the panel is destroyed together with it, so the handles in
  // `panels` need no clean-up of their own.
  HWND panel = CreateWindowExA(0, kPanelWindowClass, id.c_str(), WS_CHILD, 0, 0, width, height, self->mainWindow,
                               nullptr, nullptr, nullptr);
  const bool palette = windowType == ZorbelWindowType_Panel;
  if (panel != nullptr && palette) {
    SABROTestPaletteSettings settings{};
    settings.size = {static_cast<float>(width), static_cast<float>(height)};
    settings.visible = false;
    if (!SABROTestMakePalette(panel, &settings)) {
      // A window that could not be made a palette is given up, and the call is recorded and
      // answered as a failure.
      DestroyWindow(panel);
      panel = nullptr;
    }
  }
  RecordingHost::Record("GetPanel", {id, panel == nullptr ? "failed" : palette ? "palette" : "window"});
  if (panel == nullptr) return ZorbelErrorCode_getPanelCallbackNotFound;
  self->panels[id] = panel;
  if (outWindow != nullptr) *outWindow = panel;
  if (callbacks != nullptr) callbacks->onClose = OnPanelClose;
  return ZorbelErrorCode_success;
}

void HtmlHost::AddTokenRequest(TokenRequest request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tokenRequests.push_back(std::move(request));
}

std::vector<HtmlHost::TokenRequest> HtmlHost::TokenRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy, so the caller can go through the requests without the lock while new ones
  // arrive.
  return m_tokenRequests;
}

// Success means only that the request was taken. Its completion is stored for the test to call;
// without a current host the request is dropped, with the same answer.
ZorbelErrorCode HtmlHost::OnAccessToken(const char* clientId, const char*, const char* scope, bool,
                                        ZorbelKyroTokenCompletion completion) {
  if (g_current != nullptr)
    g_current->AddTokenRequest({"GrendGetKyroAccessTokenAsync", Text(clientId), Text(scope), std::move(completion)});
  return ZorbelErrorCode_success;
}

ZorbelErrorCode HtmlHost::OnContinueToken(const char* targetClientId, const char* scope, const char*, const char*,
                                          const char*, ZorbelKyroTokenCompletion completion) {
  if (g_current != nullptr)
    g_current->AddTokenRequest(
        {"GrendGetKyroContinueTokenAsync", Text(targetClientId), Text(scope), std::move(completion)});
  return ZorbelErrorCode_success;
}

ZorbelErrorCode HtmlHost::OnProfile(const char*, bool, ZorbelKyroTokenCompletion completion) {
  if (g_current != nullptr) g_current->AddTokenRequest({"GrendGetKyroProfileAsync", "", "", std::move(completion)});
  return ZorbelErrorCode_success;
}

std::string HtmlHost::AddBundle(const BundleSpec& spec, bool sign) {
  WriteBundle(extensions, spec);
  std::string folder = extensions + "/" + spec.folder;
  // Signing follows the writing because it works on the files already in the folder.
  if (sign) Sign(folder);
  return folder;
}

std::string HtmlHost::AddExtension(const std::string& extensionId, const std::string& type) {
  BundleSpec spec;
  spec.folder = extensionId;
  spec.bundleId = extensionId + ".bundle";
  spec.hostName = m_appName;
  spec.hostRange = m_appVersion;  // that version or any later one
  ExtensionSpec extension = Named(extensionId);
  extension.type = type;
  spec.extensions.push_back(extension);
  return AddBundle(spec);
}

void HtmlHost::Sign(const std::string& folder) {
  mopaksign::test::SignOptions options;
  options.key = DemoKit("demo-signer.key");
  options.keyInfo.push_back(DemoKit("demo-signer.pem"));
  mopaksign::test::signPackage(folder, options);
}

std::string HtmlHost::TamperedCopy(const std::string& bundle, const std::string& folder, const std::string& from,
                                   const std::string& to) {
  std::string copy = extensions + "/" + folder;
  // The target should be a new folder name: without an overwrite option, a file that already
  // exists there makes the copy throw.
  std::filesystem::copy(bundle, copy, std::filesystem::copy_options::recursive);
  std::string manifest = ManifestOf(copy);
  std::string text = zorbel::test::ReadTextFile(manifest);
  // The search goes on behind the inserted text, so a `to` that contains `from` does not loop:
  // replacing "a" by "aa" changes "a" to "aa" and stops. `from` must not be empty, as an empty
  // text is found at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  zorbel::test::WriteTextFile(manifest, text);
  return copy;
}

void HtmlHost::AddSignedExamples() {
  // Overwriting lets this run again on a folder that already holds the examples.
  std::filesystem::copy(ZORBEL_SIGNED_EXAMPLES, extensions,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

void HtmlHost::Script(const std::string& extensionId, const std::vector<std::string>& steps) {
  std::string text;
  // The newline is what separates steps, so a step must not contain one itself.
  for (const std::string& step : steps) text += step + "\n";
  zorbel::test::WriteTextFile(scripts + "/" + extensionId + ".script.jsonl", text);
}

std::vector<EngineRecord> HtmlHost::Records(const std::string& extensionId) const {
  std::vector<EngineRecord> found;
  std::ifstream file(records + "/" + extensionId + ".jsonl", std::ios::binary);
  std::stringstream whole;
  whole << file.rdbuf();
  const std::string text = whole.str();
  // Only whole lines: the engine may be writing the last one.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EngineRecord record;
    record.line = text.substr(start, end - start);
    if (record.line.empty()) continue;
    record.json.Parse(record.line.c_str());
    found.push_back(std::move(record));
  }
  return found;
}

std::vector<EngineRecord> HtmlHost::RecordsOf(const std::string& extensionId, const RecordMatch& match) const {
  std::vector<EngineRecord> found;
  for (EngineRecord& record : Records(extensionId))
    if (match(record)) found.push_back(std::move(record));
  return found;
}

EngineRecord HtmlHost::WaitForRecord(const std::string& extensionId, const RecordMatch& match, DWORD limitMs) {
  EngineRecord found;
  bool matched = PumpUntil(
      [&] {
        // Every round reads the file again from its start, so a record written before this call
        // also matches, and the earliest match wins.
        for (EngineRecord& record : Records(extensionId)) {
          if (match(record)) {
            found = std::move(record);
            return true;
          }
        }
        return false;
      },
      limitMs);
  if (!matched) {
    std::string lines;
    for (const EngineRecord& record : Records(extensionId)) lines += "  " + record.line + "\n";
    ADD_FAILURE() << "the engine of " << extensionId << " recorded nothing that matches within " << limitMs
                  << " ms; its records:\n"
                  << lines;
  }
  return found;
}

std::string HtmlHost::EngineField(const std::string& extensionId, int field) const {
  for (const EngineRecord& record : Records(extensionId)) {
    if (!record.Is("start") || !record.json.HasMember("fields") || !record.json["fields"].IsArray()) continue;
    const rapidjson::Value& fields = record.json["fields"];
    // Fields count from 1 and the array from 0, so field 1 reads index 0. With two entries, field
    // 3 fails the range test and gives "", as does an entry that is not a string.
    if (field < 1 || static_cast<rapidjson::SizeType>(field) > fields.Size() || !fields[field - 1].IsString())
      return "";
    return fields[field - 1].GetString();
  }
  return "";
}

// Messages are handled before each test of `done`, as the condition may depend on them. `done` is
// tested at least once, even with a limit of 0, and the time is compared only between rounds, so a
// slow handler or test can make the wait longer than the limit.
bool HtmlHost::PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
  const ULONGLONG end = GetTickCount64() + limitMs;
  for (;;) {
    Pump();
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(5);
  }
}

}  // namespace zorbel::e2e
