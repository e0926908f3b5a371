/*
 * Calls the library's exported functions in each state of its life and checks the error codes, the
 * out arguments and the delivery of events. One table of calls, built by Rows(), is run before
 * set-up, while set up and after teardown, so a code that depends on the state shows up as a
 * difference between two columns. Events go the longer way: a dispatch only queues them, and
 * Pump() then brings them to RecordEvent and into Host().events. The recorder and the library are
 * shared by the tests, so the fixture resets the one before each test and terminates the other
 * after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "LibraryHost.h"

// A host symbol of the same name as an export: the library's own calls must not reach it.
extern "C" __attribute__((visibility("default"))) ZorbelErrorCode ZorbelDispatchEvent(ZorbelEvent*) { return 0; }

namespace {

using namespace zorbel::e2e;

// One call with its arguments already bound, so that the same call can be repeated in all three
// states. Where both codes are 38, as for an unknown extension id, the row can't tell "not set up"
// from "not found"; the null and empty rows do, with 24 and 40 once set up.
struct Row {
  const char* what;
  std::function<ZorbelErrorCode()> call;
  ZorbelErrorCode before;  // before set-up (and after teardown)
  ZorbelErrorCode during;  // while set up, with these arguments
};

// The lambdas run after this function has returned, so the objects they pass are static; ordinary
// locals would be gone by then. The rows run in order and share the library's state: the two adds
// of "t" come before the two removes. The codes also show which check comes first:
// LoadExtension(nullptr) gives 38 before set-up, but FlyoutMenuOpened(nullptr) gives 24 in either
// state.
std::vector<Row> Rows() {
  const Library& z = Zorbel();
  static ZorbelEvent event{const_cast<char*>("com.test.event"), 1, const_cast<char*>("TestHost"), nullptr, nullptr};
  // Zeroed, so its type is null; dispatching it is refused with 1 even while set up.
  static ZorbelEvent untyped{};
  static ZorbelStateChangeData badChange{5, nullptr, nullptr};
  // Used with two ids: a null id is accepted with 0, an unknown one gives 22. Going offline, by
  // contrast, answers 0 for the same unknown id.
  static ZorbelStateChangeData focusWithoutId{ZorbelGetFocus, nullptr, nullptr};
  static ZorbelStateChangeData offline{ZorbelGoOffline, nullptr, nullptr};
  static ZorbelStateChangeData reskinNull{ZorbelReskin, nullptr, nullptr};
  // Far longer than a real id, yet it must get the plain answer for an unknown one, 38.
  static std::string longId(100000, 'x');
  static ZorbelJob** jobs = nullptr;
  static char buffer[4096];
  return {
      {"load null", [&] { return z.LoadExtension(nullptr); }, 38, 24},
      {"load empty", [&] { return z.LoadExtension(""); }, 38, 40},
      {"load unknown", [&] { return z.LoadExtension("no.such.extension"); }, 38, 38},
      {"load over-long", [&] { return z.LoadExtension(longId.c_str()); }, 38, 38},
      {"load ex null options", [&] { return z.LoadExtensionEx("no.such", nullptr); }, 38, 38},
      {"alias load", [&] { return z.AliasLoadExtension(nullptr); }, 38, 24},
      {"unload null", [&] { return z.UnloadExtension(nullptr); }, 38, 24},
      {"unload empty", [&] { return z.UnloadExtension(""); }, 38, 40},
      {"unload unknown", [&] { return z.UnloadExtension("no.such"); }, 38, 38},
      {"alias unload", [&] { return z.AliasUnloadExtension("no.such"); }, 38, 38},
      {"add listener", [&] { return z.AddEventListener("t", RecordEvent, nullptr); }, 1, 0},
      {"add null type", [&] { return z.AddEventListener(nullptr, RecordEvent, nullptr); }, 1, 1},
      {"add null function", [&] { return z.AddEventListener("t", nullptr, nullptr); }, 1, 1},
      {"alias add", [&] { return z.AliasAddEventListener("t", RecordEvent, nullptr); }, 1, 0},
      {"remove listener", [&] { return z.RemoveEventListener("t", RecordEvent, nullptr); }, 1, 0},
      {"alias remove", [&] { return z.AliasRemoveEventListener("t", RecordEvent, nullptr); }, 1, 0},
      {"dispatch", [&] { return z.DispatchEvent(&event); }, 1, 0},
      {"dispatch null", [&] { return z.DispatchEvent(nullptr); }, 1, 1},
      {"dispatch no type", [&] { return z.DispatchEvent(&untyped); }, 1, 1},
      {"alias dispatch", [&] { return z.AliasDispatchEvent(&event); }, 1, 0},
      {"flyout opened null", [&] { return z.FlyoutMenuOpened(nullptr); }, 24, 24},
      {"flyout opened", [&] { return z.FlyoutMenuOpened("any"); }, 40, 0},
      {"flyout closed", [&] { return z.FlyoutMenuClosed("any"); }, 40, 0},
      {"menu null id", [&] { return z.MenuCall(nullptr, "1"); }, 38, 24},
      {"menu null menu", [&] { return z.MenuCall("x", nullptr); }, 38, 24},
      {"menu unknown", [&] { return z.MenuCall("no.such", "1"); }, 38, 22},
      {"state null", [&] { return z.NotifyStateChange("x", nullptr); }, 38, 24},
      {"state 5", [&] { return z.NotifyStateChange("x", &badChange); }, 38, 24},
      {"focus without id", [&] { return z.NotifyStateChange(nullptr, &focusWithoutId); }, 38, 0},
      {"focus unknown", [&] { return z.NotifyStateChange("no.such", &focusWithoutId); }, 38, 22},
      {"offline", [&] { return z.NotifyStateChange("no.such", &offline); }, 38, 0},
      {"reskin null skin", [&] { return z.NotifyStateChange(nullptr, &reskinNull); }, 38, 24},
      {"scale", [&] { return z.SetScaleFactor(0.5f); }, 38, 0},
      {"jobs null", [&] { return z.GetJobs(nullptr); }, 38, 24},
      {"jobs",
       [&] {
         // Before set-up this gives 38 and the checks are skipped. While set up and with no jobs,
         // success still means a real array whose first entry is the null terminator, and that
         // array has to be handed back to PurgeJobs.
         ZorbelErrorCode result = z.GetJobs(&jobs);
         if (result == 0) {
           EXPECT_NE(jobs, nullptr);
           // EXPECT_NE doesn't stop the lambda, so the pointer is tested again before it is read.
           if (jobs != nullptr) {
             EXPECT_EQ(jobs[0], nullptr);
           }
           z.PurgeJobs(jobs);
         }
         return result;
       },
       38, 0},
      {"purge null", [&] { return z.PurgeJobs(nullptr); }, 38, 0},
      {"dump null", [&] { return z.DumpInstallationInfo(nullptr); }, 38, 24},
      {"dump", [&] { return z.DumpInstallationInfo(buffer); }, 38, 0},
      {"recent logs",
       [&] {
         // Only the code is compared here; that a refused call leaves the string alone is checked
         // in OutArgumentsAreUntouchedWhenRefused.
         std::string logs = "untouched";
         return z.CollectRecentLogs(logs);
       },
       38, 0},
      {"extension call", [&] { return z.ExtensionCall(nullptr); }, 38, 38},
      {"blinko panels", [&] { return z.SetBlinkoPanelList(nullptr); }, 38, 38},
      {"request url", [&] { return z.RequestUrl(nullptr); }, 1, 1},
  };
}

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { Host() = HostRecorder(); }
  void TearDown() override { Zorbel().Terminate(); }
  // A member rather than a local, so it still exists when TearDown calls Terminate.
  Skin skin;
};

TEST_F(ExportsTest, EveryExportBeforeDuringAndAfterSetUp) {
  for (const Row& row : Rows()) EXPECT_EQ(row.call(), row.before) << "before set-up: " << row.what;
  HostData host;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  for (const Row& row : Rows()) EXPECT_EQ(row.call(), row.during) << "set up: " << row.what;
  // Runs what the dispatch rows have queued while the library is still set up.
  Pump();
  // TearDown terminates once more after this; its result is not looked at.
  ASSERT_EQ(Zorbel().Terminate(), 0);
  for (const Row& row : Rows()) EXPECT_EQ(row.call(), row.before) << "after teardown: " << row.what;
}

// The -1 values show which numbers were written: a null pointer for one part is skipped and the
// other two are still filled in.
TEST_F(ExportsTest, VersionWithoutSetUp) {
  int32_t major = -1, minor = -1, micro = -1;
  Zorbel().GetVersion(&major, nullptr, &micro);
  EXPECT_EQ(major, 11);
  EXPECT_EQ(minor, -1);
  EXPECT_EQ(micro, 3);
  Zorbel().GetVersion(&major, &minor, &micro);
  EXPECT_EQ(minor, 5);
}

TEST_F(ExportsTest, OutArgumentsAreUntouchedWhenRefused) {
  // A marker value that is compared but never dereferenced; a refused call must not store even a
  // null here.
  ZorbelJob** jobs = reinterpret_cast<ZorbelJob**>(0x1234);
  EXPECT_EQ(Zorbel().GetJobs(&jobs), 38);
  EXPECT_EQ(jobs, reinterpret_cast<ZorbelJob**>(0x1234));
  std::string logs = "untouched";
  EXPECT_EQ(Zorbel().CollectRecentLogs(logs), 38);
  EXPECT_EQ(logs, "untouched");
  char buffer[4096];
  std::memset(buffer, 'q', sizeof(buffer));
  EXPECT_EQ(Zorbel().DumpInstallationInfo(buffer), 38);
  EXPECT_EQ(buffer[0], 'q');
}

TEST_F(ExportsTest, TheLibrarysOwnCallsAreNotCapturedByHostSymbols) {
  // The host's ZorbelDispatchEvent above answers 0; the library's own gives 1 before set-up,
  // which the flyout export turns into 40.
  EXPECT_EQ(ZorbelDispatchEvent(nullptr), 0);
  // Had the library's inner dispatch reached the host's symbol, its 0 would have come back here
  // instead of 40.
  EXPECT_EQ(Zorbel().FlyoutMenuOpened("any"), 40);
  EXPECT_NE(reinterpret_cast<void*>(Zorbel().DispatchEvent), reinterpret_cast<void*>(&ZorbelDispatchEvent));
}

// Four sends all answer 0, but three records are expected: two for "com.test.event" and, last, the
// one that the offline notice causes.
TEST_F(ExportsTest, DispatchedEventsArriveLaterOnTheSetUpThread) {
  HostData host;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  ASSERT_EQ(Zorbel().AddEventListener("com.test.event", RecordEvent, nullptr), 0);
  ASSERT_EQ(Zorbel().AddEventListener("com.norvane.quaxo.events.AppOffline", RecordEvent, nullptr), 0);
  ZorbelEvent event{const_cast<char*>("com.test.event"), 1, const_cast<char*>("TestHost"), const_cast<char*>("ext.id"),
                    const_cast<char*>("<x/>")};
  ASSERT_EQ(Zorbel().DispatchEvent(&event), 0);
  ZorbelEvent global = event;
  global.scope = 0;
  ASSERT_EQ(Zorbel().DispatchEvent(&global), 0);
  // Another thread may dispatch too; delivery still happens here.
  std::thread other([&] { EXPECT_EQ(Zorbel().DispatchEvent(&event), 0); });
  // Joined before the offline notice, so the thread's event is queued ahead of it and the order
  // checked below is fixed.
  other.join();
  ZorbelStateChangeData offline{ZorbelGoOffline, nullptr, nullptr};
  ASSERT_EQ(Zorbel().NotifyStateChange(nullptr, &offline), 0);
  EXPECT_TRUE(Host().events.empty());
  Pump();
  ASSERT_EQ(Host().events.size(), 3u);
  EXPECT_EQ(Host().events[0].extensionId, "ext.id");
  EXPECT_EQ(Host().events[0].data, "<x/>");
  EXPECT_EQ(Host().events[1].type, "com.test.event");
  EXPECT_EQ(Host().events[2].type, "com.norvane.quaxo.events.AppOffline");
  // The state change carried no application id; the library supplies it.
  EXPECT_EQ(Host().events[2].appId, "TestHost");
}

TEST_F(ExportsTest, DumpFillsTheBufferWithThePath) {
  HostData host;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  char buffer[4096];
  std::memset(buffer, 'q', sizeof(buffer));
  ASSERT_EQ(Zorbel().DumpInstallationInfo(buffer), 0);
  std::string path(buffer);
  EXPECT_NE(path.find("Lumaro11-TestHost-dump.log"), std::string::npos) << path;
  // The call takes no length, so the caller must provide all 4096 bytes: everything behind the
  // path is overwritten with zeros, not just one terminator. ASSERT stops at the first leftover
  // 'q' instead of reporting thousands.
  for (size_t i = path.size(); i < sizeof(buffer); ++i) ASSERT_EQ(buffer[i], 0) << i;
}

}  // namespace
