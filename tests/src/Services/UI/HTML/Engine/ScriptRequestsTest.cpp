// The engine's script requests through the request server, for extensions loaded through the
// exports with the engine stand-in, and the host's script engine stood in by the test: the
// script queue, the run after the script file, two extensions' scripts, an unload while an
// evaluation runs or at the same time as its completion, and script results kept out of the log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Internal/DelayedFileLogger.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/Zorbel/Preferences.h"
#include "ZorbelCore.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/Commands/ScriptEngineStandIn.h"
#include "tests/src/EngineStandInRecords.h"
#include "tests/src/MessagePump.h"
#include "tests/src/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "win32posix/win32.h"

namespace {

using namespace std::chrono_literals;
using namespace quaxo::services::ui::html;
using zorbel::test::ScriptEngineStandIn;

class ScriptRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    extensions = zorbel::test::MakeTestFolder("extensions");
    ASSERT_TRUE(zorbel::test::SetPlayerDebugMode("1"));
    ASSERT_TRUE(zorbel::test::PrepareTracedHtmlHost(host));
  }
  void TearDown() override {
    if (binding != nullptr) RpcBindingFree(&binding);
    ZorbelTerminate();
  }
  // Sets the library up for a host with or without the asynchronous evaluation, enabled or not.
  void Start(bool async, bool asyncEnabled) {
    if (!async) host.records.hostData.ZorbelEvalScriptAsyncFn = nullptr;
    host.records.hostData.asyncEvalScriptEnabled = asyncEnabled;
    ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
    ASSERT_EQ(zorbel::test::BindRequestEndpoint(&binding), RPC_S_OK);
  }
  // Loads an HTML extension without native window, with a script file when given; its uid.
  std::string Load(const std::string& id, const std::optional<std::string>& scriptFile = std::nullopt) {
    ExtensionRecord* record = zorbel::test::AddHtmlExtension(extensions, id);
    record->scriptEngineId = id + "_Engine";
    if (scriptFile) {
      record->scriptPath = record->basePath + "/main.jsx";
      zorbel::test::WriteTextFile(std::string(record->scriptPath), *scriptFile);
    }
    EXPECT_EQ(ZorbelLoadExtension(id.c_str()), ZorbelErrorCode_success);
    std::string uid = standIn.Uid(id);
    EXPECT_FALSE(uid.empty()) << "no engine for " << id;
    return uid;
  }
  static HtmlExtension* Find(const std::string& uid) { return zorbel::test::FindHostedExtension(uid); }
  static bool PumpUntil(const std::function<bool()>& done) { return zorbel::test::PumpUntil(done, 4000ms, 1ms); }
  // Runs `work` on a thread of its own, pumping this thread's queue meanwhile when `pump`.
  static void OnAnotherThread(const std::function<void()>& work, bool pump = true) {
    std::atomic<bool> done{false};
    std::thread other([&] {
      work();
      done = true;
    });
    if (pump) {
      EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    } else {
      for (int waited = 0; waited < 4000 && !done; ++waited) std::this_thread::sleep_for(1ms);
      EXPECT_TRUE(done.load());
    }
    other.join();
  }
  // Procedure 2 from a client thread of this process, as an engine calls it.
  RPC_STATUS RequestScript(const std::string& uid, const char* script, const char* callbackId, bool pump = true) {
    Win32PosixRpcArgument arguments[3] = {};
    const char* texts[3] = {uid.c_str(), script, callbackId};
    for (int i = 0; i < 3; ++i) {
      arguments[i].kind = WIN32POSIX_RPC_IN_STRING;
      arguments[i].value.text = texts[i];
    }
    RPC_STATUS status = RPC_S_CALL_FAILED;
    OnAnotherThread(
        [&] {
          status = Win32PosixRpcCall(binding, &kEngineRequestInterface, ProcedureNumber(EngineProcedure::evalScript),
                                     arguments, 3);
        },
        pump);
    return status;
  }
  // Completes the oldest kept evaluation on another thread, as a host's engine thread does,
  // while this thread serves the owner's windows.
  void CompleteOldest(ZorbelErrorCode code, const char* result) {
    ASSERT_FALSE(engine.pending.empty());
    ScriptEngineStandIn::Pending next = engine.pending.front();
    engine.pending.pop_front();
    OnAnotherThread([&] { next.completion(next.context, code, result); });
  }
  // Evaluations started and not yet completed; the owner's windows served until there are `count`.
  bool StartedEvaluations(size_t count) {
    return PumpUntil([&] { return engine.pending.size() == count; });
  }
  std::string EngineText(const std::string& id) { return standIn.Text(id); }
  bool EngineReceived(const std::string& id, const std::string& part) {
    return PumpUntil([&] { return EngineText(id).find(part) != std::string::npos; });
  }
  static std::string RecentLog() { return kadrel::util::ZKBufferLogger::Instance()->Text(); }
  static bool LogHolds(const std::string& part) { return RecentLog().find(part) != std::string::npos; }
  static bool Freed(const std::string& id) { return LogHolds("HtmlExtension::~HtmlExtension: " + id); }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::RecordingHost host;
  ScriptEngineStandIn engine{host};
  zorbel::test::EngineStandInRecords standIn;
  std::string extensions;
  RPC_BINDING_HANDLE binding = nullptr;
};

// A host that supplies the asynchronous evaluation without enabling it: the request goes to the
// script queue, its first run evaluates the script file, the file's completion queues it again,
// and the second run evaluates the script with the same evaluation. The owner is never busy.
TEST_F(ScriptRequestsTest, QueuedRequestRunsAgainAfterTheScriptFile) {
  Start(true, false);
  const std::string id = "com.test.queued";
  std::string uid = Load(id, "var a = 1;");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(RequestScript(uid, "6*7", "cb1"), RPC_S_OK);
  ASSERT_TRUE(StartedEvaluations(1));
  EXPECT_EQ(engine.pending.front().script, "var a = 1;");
  EXPECT_FALSE(Find(uid)->IsBusy());
  CompleteOldest(0, "file result");
  ASSERT_TRUE(StartedEvaluations(1));
  EXPECT_EQ(engine.pending.front().script, "6*7");
  CompleteOldest(0, "42");
  EXPECT_TRUE(EngineReceived(id, "cb1&&&42"));
  EXPECT_EQ(EngineText(id).find("file result"), std::string::npos);
  EXPECT_FALSE(Find(uid)->IsBusy());
  EXPECT_EQ(JSEvalScriptQueue::Instance()->Front(), nullptr);
  EXPECT_EQ(host.CallsOf("AllocateEvalScriptEngineType").size(), 1u);
  EXPECT_EQ(host.CallsOf("AddScriptEngineIncludeSearchPath").size(), 1u);
  EXPECT_EQ(host.CallsOf("EvalScriptAsync").size(), 2u);
}

// When the run after the script file cannot be posted (the owner's window is gone), nothing
// would finish the evaluation: the engine gets the error text, the owner is free again, and
// nothing keeps it alive once it is unloaded.
TEST_F(ScriptRequestsTest, RunAfterTheScriptFileThatCannotBePostedEndsTheEvaluation) {
  Start(true, true);
  const std::string id = "com.test.unposted";
  std::string uid = Load(id, "var a = 1;");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(RequestScript(uid, "6*7", "cb2"), RPC_S_OK);
  ASSERT_TRUE(StartedEvaluations(1));
  HtmlExtension* owner = Find(uid);
  EXPECT_TRUE(owner->IsBusy());
  ASSERT_TRUE(DestroyWindow(owner->GetMessageWindow()));
  CompleteOldest(0, "file result");
  EXPECT_TRUE(EngineReceived(id, "cb2&&&EvalScript error."));
  EXPECT_FALSE(owner->IsBusy());
  EXPECT_TRUE(engine.pending.empty());
  EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_success);
  EXPECT_TRUE(PumpUntil([&] { return Freed(id); }));
}

// The stand-in's synchronous engine for two extensions: while the first script runs, the second
// extension's request arrives; it waits in the queue until the first has returned.
struct TwoScripts {
  static inline std::function<void()> duringFirst;
  static inline std::vector<std::string> steps;  // host thread only

  static ZorbelErrorCode Evaluate(const char*, const char* script, char** outResult) {
    const std::string text = script;
    steps.push_back("begin " + text);
    if (text == "first") duringFirst();
    steps.push_back("end " + text);
    *outResult = const_cast<char*>(text == "first" ? "1" : "2");
    return ZorbelErrorCode_success;
  }
};

TEST_F(ScriptRequestsTest, ScriptsOfTwoExtensionsRunOneAfterTheOther) {
  host.records.hostData.ZorbelEvalScriptFn = TwoScripts::Evaluate;
  Start(false, false);
  std::string first = Load("com.test.first"), second = Load("com.test.second");
  ASSERT_FALSE(first.empty() || second.empty());
  TwoScripts::steps.clear();
  TwoScripts::duringFirst = [&] {
    // This thread is busy with the first script: the request must not need it.
    EXPECT_EQ(RequestScript(second, "second", "b", false), RPC_S_OK);
    TwoScripts::steps.push_back("second requested");
  };
  EXPECT_EQ(RequestScript(first, "first", "a"), RPC_S_OK);
  EXPECT_TRUE(EngineReceived("com.test.first", "a&&&1"));
  EXPECT_TRUE(EngineReceived("com.test.second", "b&&&2"));
  EXPECT_EQ(TwoScripts::steps,
            (std::vector<std::string>{"begin first", "second requested", "end first", "begin second", "end second"}));
}

// An unload while an asynchronous evaluation runs waits (54) for the close command, which the
// queue runs next; the completion arriving afterwards on another thread sends nothing, and the
// last reference to the owner goes with it.
TEST_F(ScriptRequestsTest, UnloadWhileAnEvaluationRunsAndTheCompletionAfterIt) {
  Start(true, true);
  const std::string id = "com.test.unload";
  std::string uid = Load(id);
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(RequestScript(uid, "6*7", "cb5"), RPC_S_OK);
  ASSERT_TRUE(StartedEvaluations(1));
  EXPECT_TRUE(Find(uid)->IsBusy());
  EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_needToWaitFinishExecutingEvalScript);
  EXPECT_TRUE(PumpUntil([] { return JSEvalScriptQueue::Instance()->Front() == nullptr; }));
  EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_extensionNotFound);
  EXPECT_FALSE(Freed(id));

  CompleteOldest(0, "42");
  EXPECT_TRUE(PumpUntil([&] { return Freed(id); }));
  zorbel::test::PumpUntil([] { return false; }, 50ms, 5ms);
  EXPECT_EQ(EngineText(id).find("cb5&&&"), std::string::npos);
}

// The completion on another thread at the same time as the unload on the host thread, one
// reading the owner's content view while the other clears it, with a different head start
// each round so they meet at different points: nothing crashes, the unload answers at once or
// waits (54), no text but the result reaches the engine, and that once at most, and the
// extension ends unloaded.
TEST_F(ScriptRequestsTest, CompletionOnAnotherThreadAtTheSameTimeAsTheUnload) {
  Start(true, true);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string id = "com.test.race" + std::to_string(round);
    const std::string callbackId = "cb" + std::to_string(round), sent = callbackId + "&&&";
    std::string uid = Load(id);
    ASSERT_FALSE(uid.empty());
    ASSERT_EQ(RequestScript(uid, "6*7", callbackId.c_str()), RPC_S_OK);
    ASSERT_TRUE(StartedEvaluations(1));
    ScriptEngineStandIn::Pending next = engine.pending.front();
    engine.pending.pop_front();
    std::atomic<bool> start{false}, done{false};
    std::thread completion([&] {
      while (!start.load()) std::this_thread::yield();
      // Met where the unload destroys the content view, later each round: from reading it while
      // it is cleared to completing after the unload has answered.
      const std::string destroying = "destroy content view window of " + id + ",";
      const auto limit = std::chrono::steady_clock::now() + 4s;
      while (!LogHolds(destroying) && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      const auto headStart = std::chrono::steady_clock::now() + std::chrono::microseconds(round == 0 ? 0 : 10 << round);
      while (std::chrono::steady_clock::now() < headStart) {
      }
      next.completion(next.context, 0, "42");
      done = true;
    });
    start = true;
    const ZorbelErrorCode code = ZorbelUnloadExtension(id.c_str());
    // The completion's text may be waiting for this thread to serve the content view.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    completion.join();

    EXPECT_TRUE(code == ZorbelErrorCode_success || code == ZorbelErrorCode_needToWaitFinishExecutingEvalScript) << code;
    EXPECT_TRUE(PumpUntil([&] { return Freed(id) && JSEvalScriptQueue::Instance()->Front() == nullptr; }));
    EXPECT_EQ(Find(uid), nullptr);
    EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_extensionNotFound);
    zorbel::test::PumpUntil([] { return false; }, 50ms, 5ms);
    const std::string text = EngineText(id);
    const size_t first = text.find(sent);
    if (first != std::string::npos) {
      EXPECT_EQ(text.compare(first, sent.size() + 2, sent + "42"), 0);
      EXPECT_EQ(text.find(sent, first + 1), std::string::npos);
    }
  }
}

// The same while the script file is evaluated: the run the file's completion asks for comes
// after the unload, and must not start the script in an engine made again for the unloaded
// extension, nor count the file as evaluated in it.
TEST_F(ScriptRequestsTest, UnloadWhileTheScriptFileIsEvaluated) {
  Start(true, true);
  const std::string id = "com.test.unloadfile";
  std::string uid = Load(id, "var a = 1;");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(RequestScript(uid, "6*7", "cb7"), RPC_S_OK);
  ASSERT_TRUE(StartedEvaluations(1));
  EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_needToWaitFinishExecutingEvalScript);
  EXPECT_TRUE(PumpUntil([] { return JSEvalScriptQueue::Instance()->Front() == nullptr; }));
  EXPECT_EQ(host.CallsOf("DisposeEvalScriptEngine").size(), 1u);

  CompleteOldest(0, "file result");
  EXPECT_TRUE(PumpUntil([&] { return Freed(id); }));
  EXPECT_TRUE(engine.pending.empty());
  EXPECT_EQ(host.CallsOf("AllocateEvalScriptEngineType").size(), 1u);
  auto* appServices = quaxo::services::core::GetServiceAs<IAppServices>(quaxo::internal::Zorbel::Instance()->Locator());
  EXPECT_FALSE(appServices->FindRecordById(id.c_str())->scriptFileEvaluated);
  EXPECT_EQ(EngineText(id).find("cb7&&&"), std::string::npos);
}

// Script results may be personal: through the requests, with the synchronous engine and with
// both asynchronous completions, neither the log file nor the recent-log buffer holds one.
class ScriptResultLogTest : public ScriptRequestsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ScriptResultLogTest, ResultsStayOutOfTheLog) {
  const bool async = GetParam();
  const std::string marker = "MARKER-51c9-result";
  const std::string id = "com.test.marker";
  engine.results["6*7"] = marker;
  Start(async, async);
  std::string uid = Load(id, "var a = 1;");
  ASSERT_FALSE(uid.empty());
  EXPECT_EQ(RequestScript(uid, "6*7", "cb6"), RPC_S_OK);
  if (async) {
    ASSERT_TRUE(StartedEvaluations(1));
    CompleteOldest(0, marker.c_str());
    ASSERT_TRUE(StartedEvaluations(1));
    CompleteOldest(0, marker.c_str());
  }
  EXPECT_TRUE(EngineReceived(id, "cb6&&&" + marker));
  EXPECT_TRUE(LogHolds(async ? "ZorbelEvalScriptAsyncFn() callback returned"
                             : "outResult value of ZorbelEvalScript() : 18 bytes"));
  EXPECT_FALSE(LogHolds(marker));
  ASSERT_EQ(ZorbelTerminate(), 0);
  const kadrel::data::IZKString* path = DelayedFileLogger::Install(nullptr)->FilePath();
  ASSERT_NE(path, nullptr);
  const std::string file = zorbel::test::ReadTextFile(path->UTF8String());
  EXPECT_NE(file.find(async ? "AsyncEvalScriptCallback is called with error code 0" : "outResult value of"),
            std::string::npos);
  EXPECT_EQ(file.find(marker), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SynchronousAndAsynchronous, ScriptResultLogTest, ::testing::Bool());

}  // namespace
