// Script evaluation asked by an engine stand-in (procedure 2, evalScript): the host's script
// engine answers, synchronously or later, and the result reaches the engine as
// "callback id&&&result"; an unload during an evaluation waits for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlHost.h"

namespace {

using namespace zorbel::e2e;

constexpr char kId[] = "com.test.script.panel";
constexpr char kUnloaded[] = "com.norvane.quaxo.events.ExtensionUnloaded";
constexpr char kEvaluate[] = R"json({"do":"call","procedure":"evalScript","args":["answer(6 * 7)","cb-1"]})json";
constexpr char kWaitResult[] = R"({"do":"waitText","prefix":"cb-1&&&","timeoutMs":10000})";

enum class Engine { Synchronous, AsyncFromMessageLoop, AsyncFromThread };

class ScriptTest : public ::testing::TestWithParam<Engine> {};

TEST_P(ScriptTest, TheResultReachesTheEngineUnderItsCallbackId) {
  HtmlHost host;
  host.AddExtension(kId);
  if (GetParam() == Engine::Synchronous) host.UseSynchronousScripts();
  if (GetParam() == Engine::AsyncFromThread) host.asyncCompletion = AsyncCompletion::Thread;
  host.Script(kId, {kEvaluate, kWaitResult});
  ASSERT_EQ(host.Setup(), 0);
  ASSERT_EQ(Zorbel().LoadExtension(kId), 0);

  EngineRecord wait = host.WaitForRecord(kId, EventIs("wait"));
  ASSERT_TRUE(wait.Flag("ok")) << wait.line;
  const bool synchronous = GetParam() == Engine::Synchronous;
  const std::string result =
      synchronous ? HtmlHost::SyncResult("answer(6 * 7)") : HtmlHost::AsyncResult("answer(6 * 7)");
  std::vector<EngineRecord> texts = host.RecordsOf(kId, TextStarting("cb-1&&&"));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text("payload"), result) << texts[0].line;
  // The host's engine of that kind was asked, once, with the script as the engine sent it.
  auto evaluations = HtmlHost::CallsOf(synchronous ? "EvalScript" : "EvalScriptAsync");
  ASSERT_EQ(evaluations.size(), 1u);
  EXPECT_EQ(evaluations[0].at(1), "answer(6 * 7)");
  EXPECT_TRUE(HtmlHost::CallsOf(synchronous ? "EvalScriptAsync" : "EvalScript").empty());
  EXPECT_TRUE(HtmlHost::PumpUntil([&] { return host.PendingEvaluations() == 0; }));
  EXPECT_EQ(host.Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostScriptEngines, ScriptTest,
                         ::testing::Values(Engine::Synchronous, Engine::AsyncFromMessageLoop, Engine::AsyncFromThread),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           switch (info.param) {
                             case Engine::Synchronous:
                               return "Synchronous";
                             case Engine::AsyncFromMessageLoop:
                               return "AsyncFromMessageLoop";
                             default:
                               return "AsyncFromThread";
                           }
                         });

// An extension whose engine asked for an evaluation that the host holds, unloaded meanwhile.
class ScriptUnloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.AddExtension(kId);
    host.asyncCompletion = AsyncCompletion::Held;
    host.Script(kId, {kEvaluate});
    ASSERT_EQ(host.Setup(), 0);
    ASSERT_EQ(Zorbel().AddEventListener(kUnloaded, RecordEvent, nullptr), 0);
    ASSERT_EQ(Zorbel().LoadExtension(kId), 0);
    ASSERT_TRUE(HtmlHost::PumpUntil([&] { return host.PendingEvaluations() == 1; }));
    EXPECT_EQ(Zorbel().UnloadExtension(kId), ZorbelErrorCode_needToWaitFinishExecutingEvalScript);
  }
  // Completes the evaluation and waits for the one unloaded event and the engine's end.
  void CompleteAndExpectTheUnload() {
    ASSERT_EQ(host.CompleteHeldEvaluations(), 1u);
    ASSERT_TRUE(HtmlHost::PumpUntil([] { return !Host().events.empty(); }));
    EngineRecord end = host.WaitForRecord(kId, EventIs("end"));
    EXPECT_EQ(end.Text("reason"), "WM_QUIT") << end.line;
    ASSERT_EQ(Host().events.size(), 1u);
    EXPECT_EQ(Host().events[0].type, kUnloaded);
    EXPECT_NE(Host().events[0].data.find("<ClosingType>4</ClosingType>"), std::string::npos) << Host().events[0].data;
    EXPECT_EQ(Zorbel().UnloadExtension(kId), ZorbelErrorCode_extensionNotFound);
    EXPECT_EQ(host.PendingEvaluations(), 0u);
    EXPECT_EQ(host.Terminate(), 0);
  }
  HtmlHost host;
};

TEST_F(ScriptUnloadTest, TheLateResultOfTheEvaluationHarmsNothing) {
  // The evaluation the host still runs keeps what it needs: completing it after the unload's
  // first step is safe, and the extension ends unloaded, once.
  Pump();
  CompleteAndExpectTheUnload();
}

// The close command that the 54 queued is the extension's only entry of the script queue, so the
// unload ends at the next pump, before the host's evaluation does; the engine ends once the
// evaluation lets go of the extension.
TEST_F(ScriptUnloadTest, TheQueuedCloseEndsTheUnloadWhileTheHostStillEvaluates) {
  ASSERT_TRUE(HtmlHost::PumpUntil([] { return !Host().events.empty(); }));
  ASSERT_EQ(Host().events.size(), 1u);
  EXPECT_EQ(Host().events[0].type, kUnloaded);
  EXPECT_NE(Host().events[0].data.find("<ClosingType>4</ClosingType>"), std::string::npos) << Host().events[0].data;
  EXPECT_EQ(Zorbel().UnloadExtension(kId), ZorbelErrorCode_extensionNotFound);
  ASSERT_EQ(host.CompleteHeldEvaluations(), 1u);
  EngineRecord end = host.WaitForRecord(kId, EventIs("end"));
  EXPECT_EQ(end.Text("reason"), "WM_QUIT") << end.line;
  Pump();
  EXPECT_EQ(Host().events.size(), 1u);
  EXPECT_EQ(host.PendingEvaluations(), 0u);
  EXPECT_EQ(host.Terminate(), 0);
}

}  // namespace
