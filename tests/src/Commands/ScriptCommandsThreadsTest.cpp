// The asynchronous script command's completions on a thread of the host's engine, as hosts
// call them; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Commands/ScriptCommands.h"
#include "tests/src/Commands/ScriptEngineStandIn.h"

namespace {

using zorbel::test::ScriptCommandTest;
using zorbel::test::ScriptEngineStandIn;
using zorbel::test::TestTarget;

using ScriptCompletionThreadsTest = ScriptCommandTest;

TEST_F(ScriptCompletionThreadsTest, ScriptCompletionOnAnotherThreadSendsAndReleases) {
  AddScriptRecord("E");
  for (ZorbelErrorCode code : {0, 9}) {
    kadrel::ZKRef<TestTarget> target = NewRequest(1);
    ASSERT_EQ(target->command->Execute(), 0);
    engine.CompleteOldestOnAnotherThread(code, "42");
    EXPECT_EQ(target->Sent(), std::vector<std::string>{code == 0 ? "cb1&&&42" : "cb1&&&EvalScript error."});
    EXPECT_EQ(target->busyCount, 0);
    EXPECT_EQ(kadrel::IZKType::RetainCount(target.Get()), 1);
  }
}

// The file completion leaves the host records alone: the host thread may change them at the
// same time (here through the host's own panel list), and the next run records the file.
TEST_F(ScriptCompletionThreadsTest, FileCompletionOnAnotherThreadWhileTheRecordsChange) {
  ExtensionRecord* record = AddScriptRecord("E", WriteScript("var a = 1;"));
  kadrel::ZKRef<TestTarget> target = NewRequest(1);
  ASSERT_EQ(target->command->Execute(), 0);
  ScriptEngineStandIn::Pending file = engine.pending.front();
  engine.pending.pop_front();

  std::string page = zorbel::test::MakeTestFolder("panels") + "/index.html";
  zorbel::test::WriteTextFile(page, "<html></html>");
  std::string ids[2] = {"hostPanelA", "hostPanelB"};
  ZorbelHtmlPanel panels[2] = {};
  for (int index = 0; index < 2; ++index) {
    panels[index].data.windowType = ZorbelWindowType_Panel;
    panels[index].data.mainUTF8Path = page.data();
    panels[index].data.extensionId = ids[index].data();
  }
  std::thread engineThread([&] { file.completion(file.context, 0, "done"); });
  for (int round = 0; round < 50; ++round) EXPECT_EQ(ZorbelSetHtmlPanelList("hostPanels", &panels[round % 2]), 0);
  engineThread.join();

  EXPECT_EQ(target->Runs(), std::vector<bool>{true});
  EXPECT_FALSE(record->scriptFileEvaluated);
  ASSERT_EQ(target->RunAgainNow(), 0);
  EXPECT_TRUE(record->scriptFileEvaluated);
  engine.CompleteOldestOnAnotherThread(0, "42");
  EXPECT_EQ(target->Sent(), std::vector<std::string>{"cb1&&&42"});
  EXPECT_EQ(kadrel::IZKType::RetainCount(target.Get()), 1);
}

}  // namespace
