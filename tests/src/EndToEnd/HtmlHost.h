// An HTML host for the end-to-end tests that let the real library start real engine stand-ins
// (tools/engine-stand-in): the recording host of LibraryHost.h with the callbacks an HTML host
// has (as the sample host's), its own folders for extension bundles, engine records and engine
// scripts, bundles signed by the build's demo signer whose authority sits in the isolated
// "ROOT" store, and waits on the stand-ins' records that pump the host thread meanwhile.
//
// One HtmlHost per test process, made and used on the test's main thread, which is the host
// thread: the library's callbacks reach the host made last (`Current`). The callbacks that run
// on the host thread record their call into Table() (by the callback's name, texts of null
// pointers "(null)"), so a test reads `CallsOf("GetPanel")` and the like; those of other
// threads (token requests, the scale factor) do not.
#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LibraryHost.h"
#include "win32posix/win32.h"

namespace zorbel::e2e {

// How the host's asynchronous script engine completes an evaluation.
enum class AsyncCompletion {
  MessageLoop,  // later, from the host's message loop (a message posted to the main window)
  Thread,       // later, from a thread of its own
  Held,         // when the test calls CompleteHeldEvaluations
};

// One record line of an engine stand-in (tools/README.md, "Records"): the text and its JSON.
struct EngineRecord {
  std::string line;
  rapidjson::Document json;
  // The member as text ("" when missing or not a string), as a number (0 when missing), as a
  // flag (false when missing), or itself (null when missing).
  std::string Text(const char* member) const;
  int64_t Number(const char* member) const;
  bool Flag(const char* member) const;
  const rapidjson::Value* Member(const char* member) const;
  bool Is(const char* event) const { return Text("event") == event; }
};

using RecordMatch = std::function<bool(const EngineRecord&)>;
// Matches the record of an event ("start", "window", "end", ...).
RecordMatch EventIs(const std::string& event);
// Matches a "call" record of the procedure that returned.
RecordMatch CallOf(const std::string& procedure);
// Matches a "text" record whose text starts with `prefix`.
RecordMatch TextStarting(const std::string& prefix);
// Matches a "message" or "threadMessage" record of the message.
RecordMatch MessageIs(UINT message);

class HtmlHost {
 public:
  // Makes the folders below the test's own, tells the engine stand-in where to record and read
  // scripts (the variables reach it through CreateProcessW's environment block), puts the demo
  // authority into the isolated "ROOT" store and creates the main window. The library is not
  // called before Setup.
  explicit HtmlHost(const char* appName = "TestHost", const char* appVersion = "2.0.0");
  ~HtmlHost();  // terminates a set-up still in force
  HtmlHost(const HtmlHost&) = delete;
  HtmlHost& operator=(const HtmlHost&) = delete;

  static HtmlHost* Current();

  // ---- Folders ----
  const std::string extensions;  // the host's extension folder
  const std::string records;     // LUMARO_ENGINE_RECORD_DIR
  const std::string scripts;     // LUMARO_ENGINE_SCRIPT_DIR

  // ---- The host data: change its fields before Setup ----
  HostData host;
  Skin skin;
  HWND mainWindow = nullptr;

  // ZorbelSetup with this host's record and skin; ZorbelTerminate (a no-op answering 0 when not
  // set up). Terminate first waits for the completion threads (pumping meanwhile: a completion
  // may send to a window of the host thread), so no completion runs after it.
  ZorbelErrorCode Setup(int32_t offline = 0);
  ZorbelErrorCode Terminate();
  bool SetUp() const { return m_setUp; }
  // The library's log file of this host's application ("" when there is none); it holds lines
  // up to the LogLevel preference (LibraryHost.h's SetLogLevelPreference, before Setup).
  std::string Log() const;

  // ---- The host's script engines: they answer predictably ----
  // A host without the asynchronous callback: every evaluation is synchronous.
  void UseSynchronousScripts();
  static std::string SyncResult(const std::string& script) { return "sync result of " + script; }
  static std::string AsyncResult(const std::string& script) { return "async result of " + script; }
  AsyncCompletion asyncCompletion = AsyncCompletion::MessageLoop;
  int asyncDelayMs = 20;  // how long the Thread completion waits first
  // Evaluations started and not completed yet (any completion kind).
  size_t PendingEvaluations() const;
  // Completes the held evaluations, in start order; gives how many.
  size_t CompleteHeldEvaluations();

  // ---- Panels ----
  // GetPanel answers a panel with a palette of the palette stand-in, an embedded view or a
  // dashboard with a plain child window of the main window; these ids it refuses.
  std::set<std::string> refusedPanels;
  // The windows GetPanel handed out, by extension id (the last one of each).
  std::map<std::string, HWND> panels;

  // ---- Bundles ----
  // Writes a bundle into the extension folder (LibraryHost.h's WriteBundle) and signs it with
  // the demo signer unless `sign` is false; returns the bundle's folder.
  std::string AddBundle(const BundleSpec& spec, bool sign = true);
  // A signed bundle of one extension of this id and window type ("Panel", "Modeless",
  // "ModalDialog", "Dashboard", "Embedded", ...), for this host; returns the bundle's folder.
  std::string AddExtension(const std::string& extensionId, const std::string& type = "Panel");
  // Signs a package folder with the demo signer.
  static void Sign(const std::string& folder);
  // Copies a bundle folder to `folder` in the extension folder and replaces every `from` in its
  // manifest by `to` (a signed copy then fails its check); returns the copy's folder.
  std::string TamperedCopy(const std::string& bundle, const std::string& folder, const std::string& from,
                           const std::string& to);
  // Copies the build's demo-signed example extensions (examples/extensions, with its tampered
  // panel) into the extension folder.
  void AddSignedExamples();

  // ---- Engine stand-ins ----
  // The stand-in's script for an extension: one JSON step per line (tools/README.md, "Scripts").
  void Script(const std::string& extensionId, const std::vector<std::string>& steps);
  std::vector<EngineRecord> Records(const std::string& extensionId) const;
  // The records that match, in order.
  std::vector<EngineRecord> RecordsOf(const std::string& extensionId, const RecordMatch& match) const;
  // Waits, pumping the host thread, until a record matches; gives it (a record without a line,
  // and a test failure, when none did within `limitMs`).
  EngineRecord WaitForRecord(const std::string& extensionId, const RecordMatch& match, DWORD limitMs = 10000);
  // The stand-in's command-line field N (1-based, as in tools/README.md) from its first "start".
  std::string EngineField(const std::string& extensionId, int field) const;

  // Pumps the host thread until `done` holds; false when it still does not after `limitMs`.
  static bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 10000);

  // ---- Identity tokens ----
  // The token callbacks run on the library's identity-request thread: they record here, under
  // a lock, and never complete by themselves (the test completes them, from any thread).
  struct TokenRequest {
    std::string callback;  // "GrendGetKyroAccessTokenAsync", "...ContinueTokenAsync", "...ProfileAsync"
    std::string clientId;  // the client or target client id; "" for a profile
    std::string scope;     // "" for a profile
    ZorbelKyroTokenCompletion completion;
  };
  std::vector<TokenRequest> TokenRequests() const;

  // ---- Calls the callbacks record ----
  static std::vector<std::vector<std::string>> CallsOf(const std::string& callback) {
    return Table().CallsOf(callback);
  }

 private:
  struct Evaluation {
    ZorbelEvalScriptAsyncCompletion completion;
    void* context;
    std::string result;
  };
  static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static ZorbelErrorCode OnEvalScriptAsync(const char* engineId, const char* script,
                                           ZorbelEvalScriptAsyncCompletion completion, void* context);
  static ZorbelErrorCode OnGetPanel(const char* extensionId, ZorbelWindowHandle* outWindow,
                                    ZorbelHtmlViewCallbacks* callbacks);
  static ZorbelErrorCode OnAccessToken(const char* clientId, const char* clientSecret, const char* scope,
                                       bool forceRefresh, ZorbelKyroTokenCompletion completion);
  static ZorbelErrorCode OnContinueToken(const char* targetClientId, const char* scope, const char* redirectUri,
                                         const char* responseType, const char* accessToken,
                                         ZorbelKyroTokenCompletion completion);
  static ZorbelErrorCode OnProfile(const char* accessToken, bool forceRefresh, ZorbelKyroTokenCompletion completion);
  void AddTokenRequest(TokenRequest request);
  void Complete(const Evaluation& evaluation);
  void JoinCompletionThreads();

  bool m_setUp = false;
  mutable std::mutex m_mutex;  // what other threads touch: evaluations, token requests
  size_t m_pending = 0;
  std::vector<Evaluation> m_held;
  std::vector<TokenRequest> m_tokenRequests;
  std::string m_appName;
  std::string m_appVersion;
  std::vector<std::thread> m_completionThreads;
  int m_runningCompletions = 0;
};

}  // namespace zorbel::e2e
