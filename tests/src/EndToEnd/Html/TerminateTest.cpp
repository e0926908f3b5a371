// ZorbelTerminate with HTML extensions loaded: every engine stand-in is asked to end, the host
// is told of no unload, and nothing of the library is left in the process: no child process,
// no request endpoint, no thread, no leak. A new set-up then works as the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "HtmlHost.h"
#include "support/ProcessTasks.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORBEL_E2E_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORBEL_E2E_LEAK_CHECK 1
#endif
#endif
#ifdef ZORBEL_E2E_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace zorbel::e2e;
using zorbel::test::ChildProcesses;
using zorbel::test::ThreadEntry;
using zorbel::test::Threads;

constexpr char kUnloaded[] = "com.norvane.quaxo.events.ExtensionUnloaded";
constexpr char kPanel[] = "com.test.ending.panel";
constexpr char kWindow[] = "com.test.ending.window";

std::string Describe(const std::vector<ThreadEntry>& threads) {
  std::string text;
  for (const ThreadEntry& thread : threads) text += " " + thread.id + ":" + thread.name;
  return text;
}

// The library names its threads "Lumaro..." (request server, identity requests, engine
// monitors, proxy request); the layer's request workers serve it and end after it.
std::vector<ThreadEntry> LibraryThreads() {
  std::vector<ThreadEntry> found;
  for (const ThreadEntry& thread : Threads())
    if (thread.name.rfind("Lumaro", 0) == 0 || thread.name == "win32posix-rpc") found.push_back(thread);
  return found;
}

// The local socket of the request endpoint the engines call, named after the host's pid.
std::string EndpointSocket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(runtime != nullptr ? runtime : "") + "/win32posix/rpc/LumaroHtmlEngine" +
         std::to_string(GetCurrentProcessId());
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

size_t UnloadedEvents() {
  return std::count_if(Host().events.begin(), Host().events.end(),
                       [](const DeliveredEvent& event) { return event.type == kUnloaded; });
}

TEST(TerminateTest, TerminateEndsEveryEngineAndLeavesNothingOfTheLibrary) {
  HtmlHost host;
  BundleSpec bundle;
  bundle.folder = "ending";
  bundle.bundleId = "com.test.ending";
  bundle.extensions = {Named(kPanel), Named(kWindow)};
  bundle.extensions[1].type = "Modeless";
  host.AddBundle(bundle);
  for (const char* id : {kPanel, kWindow}) host.Script(id, {R"({"do":"call","procedure":"initContent"})"});
  const std::vector<ThreadEntry> before = Threads();
  // INFO: the log holds every loaded and unloaded event the library sends, delivered or not.
  SetLogLevelPreference(3);

  ASSERT_EQ(host.Setup(), 0);
  ASSERT_EQ(Zorbel().AddEventListener(kUnloaded, RecordEvent, nullptr), 0);
  std::vector<int> engines;
  for (const char* id : {kPanel, kWindow}) {
    ASSERT_EQ(Zorbel().LoadExtension(id), 0);
    engines.push_back(static_cast<int>(host.WaitForRecord(id, CallOf("initContent")).Number("pid")));
  }
  ASSERT_TRUE(Exists(EndpointSocket())) << EndpointSocket();
  ASSERT_FALSE(LibraryThreads().empty());

  ASSERT_EQ(host.Terminate(), 0);
  for (const char* id : {kPanel, kWindow}) {
    SCOPED_TRACE(id);
    EngineRecord end = host.WaitForRecord(id, EventIs("end"));
    EXPECT_EQ(end.Text("reason"), "WM_QUIT") << end.line;
    EXPECT_EQ(end.Number("exitCode"), 0) << end.line;
    // Its message window was destroyed first.
    std::vector<EngineRecord> records = host.Records(id);
    auto destroyed = std::find_if(records.begin(), records.end(),
                                  [](const EngineRecord& record) { return MessageIs(WM_DESTROY)(record); });
    EXPECT_NE(destroyed, records.end());
    EXPECT_EQ(records.back().line, end.line);
  }
  // The engines ended and were reaped; the library's threads and endpoint are gone.
  EXPECT_TRUE(HtmlHost::PumpUntil([] { return ChildProcesses().empty(); }));
  for (int pid : engines) EXPECT_FALSE(Exists("/proc/" + std::to_string(pid))) << pid;
  EXPECT_TRUE(HtmlHost::PumpUntil([] { return LibraryThreads().empty(); })) << Describe(LibraryThreads());
  EXPECT_FALSE(Exists(EndpointSocket()));
  // Whatever the host's loop still runs tells it of no unload, and none was sent.
  Pump();
  EXPECT_EQ(UnloadedEvents(), 0u);
  EXPECT_NE(LibraryLog().find("<ExtensionLoadedEvent><Id>" + std::string(kWindow)), std::string::npos);
  EXPECT_EQ(LibraryLog().find("<ExtensionUnloadedEvent>"), std::string::npos);
  // The platform layer's own threads serve the process and stay (its child reaper is unnamed).
  std::string program;
  std::getline(std::ifstream("/proc/self/comm"), program);
  for (const ThreadEntry& thread : Threads()) {
    const bool old = std::binary_search(before.begin(), before.end(), thread);
    EXPECT_TRUE(old || thread.name.rfind("win32posix-", 0) == 0 || thread.name == program)
        << thread.id << ":" << thread.name;
  }
#ifdef ZORBEL_E2E_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  const std::vector<ThreadEntry> afterFirst = Threads();

  // A second set-up in the same process loads again, with a new engine, and ends as cleanly.
  Host().registrations.clear();
  ASSERT_EQ(host.Setup(), 0);
  ASSERT_EQ(Zorbel().AddEventListener(kUnloaded, RecordEvent, nullptr), 0);
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  EXPECT_TRUE(HtmlHost::PumpUntil([&] { return host.RecordsOf(kPanel, CallOf("initContent")).size() == 2; }));
  std::vector<EngineRecord> starts = host.RecordsOf(kPanel, EventIs("start"));
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[1].Number("pid"), starts[0].Number("pid"));
  ASSERT_EQ(host.Terminate(), 0);
  EXPECT_TRUE(HtmlHost::PumpUntil([&] { return host.RecordsOf(kPanel, EventIs("end")).size() == 2; }));
  EXPECT_TRUE(HtmlHost::PumpUntil([] { return ChildProcesses().empty(); }));
  EXPECT_TRUE(HtmlHost::PumpUntil([] { return LibraryThreads().empty(); })) << Describe(LibraryThreads());
  EXPECT_EQ(Describe(Threads()), Describe(afterFirst));
  Pump();
  EXPECT_EQ(UnloadedEvents(), 0u);
#ifdef ZORBEL_E2E_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
