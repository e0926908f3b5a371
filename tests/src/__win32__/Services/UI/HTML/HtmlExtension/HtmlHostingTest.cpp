// Loads and unloads through the exports with the recording host and the real engine stand-in,
// started by the real CreateProcessW.
#include <gtest/gtest.h>

#include "tests/src/MessagePump.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/Engine/OwnerCommands.h"
#include "Services/UI/Window/INativeWindow.h"
#include "ZorbelCore.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/EngineStandInRecords.h"
#include "tests/src/RecordingHost.h"
#include "tests/support/ProcessTasks.h"
#include "tests/support/TestSupport.h"
#include "win32posix/win32.h"

namespace {

using namespace std::chrono_literals;

// Drives an HTML extension through loading, repeated loading, engine crashes, signature reports
// and unloading, and checks what is left behind each time. The tests put an extension into the
// folder the fixture made, load it, and then compare the host-side record with the lines the
// engine process writes and with the captured log. The test's own thread plays the host thread, so
// commands posted from the monitor thread or a helper thread take effect only while a test pumps.
// A set-up has to be running before a load, and a test that needs other settings terminates first
// and starts again.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The engine stand-ins this process started, ended or not, and not yet reaped.
std::vector<int> EngineChildren() {
  std::vector<int> found;
  for (int pid : zorbel::test::ChildProcesses()) {
    // The arguments in cmdline are separated by NUL bytes, so the file is read as raw characters
    // and searched as one text. A process whose file cannot be opened gives an empty text and is
    // left out.
    std::ifstream command("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
    if (text.find("LumaroHtmlEngine") != std::string::npos) found.push_back(pid);
  }
  return found;
}

// An ended process keeps its /proc entry until its parent has waited for it, so for a child of
// this process a true result means reaped and not merely ended.
bool ProcessGone(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  return !status.is_open();
}

int MonitorThreadCount() { return zorbel::test::CountThreadsNamed("LumaroMonitor"); }

class HtmlHostingTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false, "1"); }
  // SetUp calls this with the usual settings. A test that needs others calls ZorbelTerminate and
  // then this again, which also gives it a fresh extensions folder. With debug mode "1" the test
  // packages load as they are. With "0" the load is refused with invalidSignature, unless the
  // check is delegated to the engine.
  void Start(bool delegated, const char* debugMode) {
    extensions = zorbel::test::MakeTestFolder("extensions");
    zorbel::test::SetPlayerDebugMode(debugMode);
    host.capabilities.SUPPORT_HTML_EXTENSIONS = true;
    host.records.hostData.hostLumaroHtmlEngineDirectory = const_cast<char*>(ZORBEL_ENGINE_STAND_IN_DIR);
    host.records.hostData.verificationDelegatedToEngine = delegated;
    // The set-up gets pointers into the host member, so the debug mode, capabilities and host data
    // are filled in before this call. A fatal failure here during SetUp keeps the test body from
    // running.
    ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
    // On a second start emplace destroys the earlier capture before it makes the new one, so log
    // checks see only lines written since the latest start.
    setupLog.emplace();  // in place of the file log the set-up installs
  }
  // Runs after a failed ASSERT in the body too, and before the fixture's members are destroyed, so
  // the host records are still alive while the library shuts down.
  void TearDown() override { ZorbelTerminate(); }
  // Window type 8 has no native window.
  void AddExtension(const std::string& id, ZorbelWindowType windowType = ZorbelWindowType_Tooltip) {
    zorbel::test::AddHtmlExtension(extensions, id, windowType);
  }
  // Goes through the running instance's services, so it needs a live set-up and an extension that
  // was added before the call.
  ExtensionRecord* Record(const std::string& id) {
    return quaxo::services::core::GetServiceAs<IAppServices>(quaxo::internal::Zorbel::Instance()->Locator())
        ->FindRecordById(id.c_str());
  }
  // Pumps the host thread's queue, as the host's loop would, while waiting.
  bool PumpUntil(const std::function<bool()>& done) {
    // Sleeping instead would not do: a command posted to the message-only window runs only when
    // this thread takes it from its queue.
    return zorbel::test::PumpUntil(done, std::chrono::milliseconds(10000), std::chrono::milliseconds(5));
  }
  // The engine's process id, from its first record line; 0 before it has written one.
  int EnginePid(const std::string& id) {
    if (!standIn.WaitFor(id, "\"pid\":")) return 0;
    std::string first = standIn.Lines(id).at(0);
    // The 6 is the length of "pid": with its quotes and colon, so the pointer lands on the first
    // digit. atoi stops at the first character that is not a digit: for "pid":4321, it returns
    // 4321.
    return std::atoi(first.c_str() + first.find("\"pid\":") + 6);
  }
  bool HasEvent(const std::string& type) {
    for (const auto& call : host.calls)
      for (const auto& argument : call.arguments)
        if (argument.find(type) != std::string::npos) return true;
    return false;
  }

  bool HasLineStartingWith(const std::string& start) {
    for (const std::string& line : (*setupLog)->Lines())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  std::optional<zorbel::test::LogCapture> setupLog;
  zorbel::test::RecordingHost host;
  zorbel::test::EngineStandInRecords standIn;
  std::string extensions;
};

TEST_F(HtmlHostingTest, LoadStartsTheEngineAndUnloadClosesIt) {
  AddExtension("com.test.one");
  ASSERT_EQ(ZorbelLoadExtension("com.test.one"), ZorbelErrorCode_success);
  ASSERT_TRUE(standIn.WaitFor("com.test.one", "\"event\":\"window\""));
  std::vector<std::string> lines = standIn.Lines("com.test.one");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("\"count\":16"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"com.test.one\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"e30=\""), std::string::npos) << lines[0];
  // Loading it again changes nothing and reports nothing (no native window to show).
  EXPECT_EQ(ZorbelLoadExtension("com.test.one"), ZorbelErrorCode_success);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.one"), ZorbelErrorCode_success);
  EXPECT_TRUE(standIn.WaitFor("com.test.one", "\"end\""));
  // The first unload has already taken the extension out, so a second one finds nothing under that
  // id.
  EXPECT_EQ(ZorbelUnloadExtension("com.test.one"), ZorbelErrorCode_extensionNotFound);
}

TEST_F(HtmlHostingTest, AnEngineThatCrashesIsUnloadedThroughTheMessageWindow) {
  std::string scripts = zorbel::test::MakeTestFolder("scripts");
  // The script file is named after the extension's id, so only com.test.two crashes although both
  // engines are started with the same script folder in their environment.
  zorbel::test::WriteTextFile(scripts + "/com.test.two.script.jsonl",
                              "{\"do\":\"sleep\",\"ms\":100}\n{\"do\":\"crash\"}\n");
  // A child process inherits the environment as it is when it is created, so the variable has to
  // be set before the loads. Passing null after them removes it, and engines started later do not
  // see this folder.
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", Wide(scripts).c_str());
  AddExtension("com.test.two");
  AddExtension("com.test.other");
  ASSERT_EQ(ZorbelLoadExtension("com.test.two"), ZorbelErrorCode_success);
  ASSERT_EQ(ZorbelLoadExtension("com.test.other"), ZorbelErrorCode_success);
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", nullptr);
  ASSERT_TRUE(standIn.WaitFor("com.test.two", "\"crash\""));
  // The monitor thread marks it closed by the engine's end and posts the close command, which
  // unloads it on the host thread.
  ExtensionRecord* record = Record("com.test.two");
  // The engine is already dead here, yet the record still says loaded, because the unload is left
  // to the host thread and that thread has not pumped yet. Pumping before this line could make the
  // assertion fail.
  ASSERT_TRUE(record->isLoaded);
  EXPECT_TRUE(PumpUntil([&] { return !record->isLoaded; }));
  EXPECT_EQ(record->extensionData.closeType, 3);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.two"), ZorbelErrorCode_extensionNotFound);
  // The other extension is untouched.
  EXPECT_EQ(ZorbelUnloadExtension("com.test.other"), ZorbelErrorCode_success);
}

TEST_F(HtmlHostingTest, TerminateAsksEnginesToCloseAndANewSetUpLoadsAgain) {
  AddExtension("com.test.three");
  ASSERT_EQ(ZorbelLoadExtension("com.test.three"), ZorbelErrorCode_success);
  ASSERT_TRUE(standIn.WaitFor("com.test.three", "\"event\":\"window\""));
  EXPECT_EQ(ZorbelTerminate(), 0);
  EXPECT_TRUE(standIn.WaitFor("com.test.three", "\"end\""));
  EXPECT_TRUE(standIn.WaitFor("com.test.three", "\"message\":2,"));  // WM_DESTROY
  // Calls the export directly instead of Start, so the second set-up gets the same host records
  // and the extensions folder stays the same.
  ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
  AddExtension("com.test.three");
  ASSERT_EQ(ZorbelLoadExtension("com.test.three"), ZorbelErrorCode_success);
  EXPECT_TRUE(standIn.WaitFor("com.test.three", "\"count\":16"));
}

TEST_F(HtmlHostingTest, AFailedPackageCheckCreatesNothing) {
  // SetUp has already started the library with debug mode "1", so it is shut down before the start
  // with "0".
  ZorbelTerminate();
  Start(false, "0");
  AddExtension("com.test.unsigned");
  EXPECT_EQ(ZorbelLoadExtension("com.test.unsigned"), ZorbelErrorCode_invalidSignature);
  // An engine that was never started gives nothing to wait for, so the test allows a wrongly
  // started one a short time to write its first line.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(standIn.Lines("com.test.unsigned").empty());  // no engine was started
  EXPECT_EQ(ZorbelUnloadExtension("com.test.unsigned"), ZorbelErrorCode_extensionNotFound);
}

TEST_F(HtmlHostingTest, TheEnginesCheckCountsOnlyWhenDelegated) {
  AddExtension("com.test.own");
  ASSERT_EQ(ZorbelLoadExtension("com.test.own"), ZorbelErrorCode_success);
  ExtensionRecord* own = Record("com.test.own");
  EXPECT_TRUE(own->isLoaded);
  // Clearing both flags first makes the check meaningful: if either is true after the call, the
  // call must have set it.
  own->isSigned = own->isSignedByVendor = false;
  quaxo::services::ui::html::HtmlExtension* extension = standIn.Hosted("com.test.own");
  ASSERT_NE(extension, nullptr);
  extension->SetVerificationResult(true, true);
  EXPECT_FALSE(own->isSigned);  // the host did not hand the check to the engine
  EXPECT_FALSE(own->isSignedByVendor);

  ZorbelTerminate();
  Start(true, "0");
  AddExtension("com.test.delegated");
  ASSERT_EQ(ZorbelLoadExtension("com.test.delegated"), ZorbelErrorCode_success);
  ExtensionRecord* delegated = Record("com.test.delegated");
  EXPECT_FALSE(delegated->isLoaded);  // the report waits for the engine's check
  extension = standIn.Hosted("com.test.delegated");
  ASSERT_NE(extension, nullptr);
  quaxo::services::ui::html::SetVerificationResultCommand* command = nullptr;
  // Create hands back a reference that the test releases after use. Execute is called directly on
  // the host thread here, without going through the message window. The two results differ, true
  // and false, so the checks below would notice if they were swapped.
  quaxo::services::ui::html::SetVerificationResultCommand::Create(&command, extension, true, false);
  command->Execute();
  kadrel::IZKType::Release(command);
  EXPECT_TRUE(delegated->isLoaded);
  EXPECT_TRUE(delegated->isSigned);
  EXPECT_FALSE(delegated->isSignedByVendor);
}

TEST_F(HtmlHostingTest, AnUnloadWaitsForPendingScriptWork) {
  AddExtension("com.test.busy");
  ASSERT_EQ(ZorbelLoadExtension("com.test.busy"), ZorbelErrorCode_success);
  quaxo::services::ui::html::HtmlExtension* extension = standIn.Hosted("com.test.busy");
  ASSERT_NE(extension, nullptr);
  ASSERT_TRUE(standIn.WaitFor("com.test.busy", "\"event\":\"window\""));
  // While the busy count is above zero, an unload does not close the extension. It returns the
  // waiting code and leaves a CloseExtensionCommand in the queue to repeat the unload later, so
  // the count has to be lowered again before the close can go through.
  extension->IncrementBusyCount();
  EXPECT_EQ(ZorbelUnloadExtension("com.test.busy"), ZorbelErrorCode_needToWaitFinishExecutingEvalScript);
  auto* queue = quaxo::services::ui::html::JSEvalScriptQueue::Instance();
  // dynamic_cast of a null pointer gives null, so this fails for an empty queue as well as for a
  // command of another type at the front.
  EXPECT_NE(dynamic_cast<quaxo::services::ui::html::CloseExtensionCommand*>(queue->Front()), nullptr);
  EXPECT_TRUE(Record("com.test.busy")->isLoaded);
  extension->DecrementBusyCount();
  // The close command runs from the host loop; the unload it repeats finds it at the front and
  // completes.
  EXPECT_TRUE(PumpUntil([&] { return !Record("com.test.busy")->isLoaded; }));
  EXPECT_TRUE(standIn.WaitFor("com.test.busy", "\"end\""));
  EXPECT_EQ(queue->Front(), nullptr);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.busy"), ZorbelErrorCode_extensionNotFound);
}

TEST_F(HtmlHostingTest, LoadingAgainShowsTheWindowAndReportsOnlyWithHideOnClose) {
  for (int32_t hideOnClose : {0, 1}) {
    std::string id = "com.test.again" + std::to_string(hideOnClose);
    AddExtension(id, ZorbelWindowType_Modeless);
    ExtensionRecord* record = Record(id);
    record->extensionData.hideOnClose = hideOnClose;
    ASSERT_EQ(ZorbelLoadExtension(id.c_str()), ZorbelErrorCode_success);
    quaxo::services::ui::html::HtmlExtension* extension = standIn.Hosted(id);
    ASSERT_NE(extension, nullptr);
    ASSERT_NE(extension->GetNativeWindow(), nullptr);
    HWND frame = extension->GetNativeWindow()->GetHWND();
    EXPECT_FALSE(IsWindowVisible(frame)) << id;
    EXPECT_TRUE(record->isLoaded) << id;
    // The first load has already set the flag. Clearing it shows whether the second load reports
    // again: with hideOnClose 0 it stays false, with 1 it becomes true, while the window is shown
    // in both cases.
    record->isLoaded = false;
    EXPECT_EQ(ZorbelLoadExtension(id.c_str()), ZorbelErrorCode_success);
    EXPECT_TRUE(IsWindowVisible(frame)) << id;
    EXPECT_EQ(record->isLoaded, hideOnClose != 0) << id;
    // Puts back the state the test disturbed, so the unload below starts from a record that says
    // loaded for both values.
    record->isLoaded = true;
    int engine = EnginePid(id);
    ASSERT_NE(engine, 0) << id;
    EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_success);
    // Ended by WM_QUIT, or terminated when it had no queue yet; either way it is gone.
    if (hideOnClose == 0) {
      EXPECT_TRUE(PumpUntil([&] { return ProcessGone(engine); })) << id;
    }
  }
}

TEST_F(HtmlHostingTest, LoadingACustomWindowAgainChangesNothing) {
  AddExtension("com.test.custom", ZorbelWindowType_Custom);
  ExtensionRecord* record = Record("com.test.custom");
  // This is the value with which a modeless window's second load is reported, so an unchanged
  // record below is due to the custom window type and not to the setting.
  record->extensionData.hideOnClose = 1;
  ASSERT_EQ(ZorbelLoadExtension("com.test.custom"), ZorbelErrorCode_success);
  quaxo::services::ui::html::HtmlExtension* extension = standIn.Hosted("com.test.custom");
  ASSERT_NE(extension, nullptr);
  ASSERT_NE(extension->GetNativeWindow(), nullptr);
  HWND frame = extension->GetNativeWindow()->GetHWND();
  record->isLoaded = false;
  EXPECT_EQ(ZorbelLoadExtension("com.test.custom"), ZorbelErrorCode_success);
  EXPECT_FALSE(IsWindowVisible(frame));
  EXPECT_FALSE(record->isLoaded);
  record->isLoaded = true;
  // The absent message shows that the second load did not go down the activation path at all.
  EXPECT_FALSE((*setupLog)->Has("INFO Extension com.test.custom already loaded, activating it..."));
  EXPECT_EQ(ZorbelUnloadExtension("com.test.custom"), ZorbelErrorCode_success);
}

TEST_F(HtmlHostingTest, AnEngineThatEndedBeforeTheUnloadIsTerminatedAndReaped) {
  std::string scripts = zorbel::test::MakeTestFolder("scripts");
  zorbel::test::WriteTextFile(scripts + "/com.test.ended.script.jsonl", "{\"do\":\"crash\"}\n");
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", Wide(scripts).c_str());
  AddExtension("com.test.ended");
  ASSERT_EQ(ZorbelLoadExtension("com.test.ended"), ZorbelErrorCode_success);
  SetEnvironmentVariableW(u"LUMARO_ENGINE_SCRIPT_DIR", nullptr);
  // Waits for the engine's first record line, so the process id is known before the crash is
  // looked for and can be checked for reaping at the end.
  int engine = EnginePid("com.test.ended");
  ASSERT_NE(engine, 0);
  quaxo::services::ui::html::HtmlExtension* extension = standIn.Hosted("com.test.ended");
  ASSERT_NE(extension, nullptr);
  ASSERT_TRUE(standIn.WaitFor("com.test.ended", "\"crash\""));
  // The monitor has seen the end once its close command waits on the message-only window; the
  // unload comes first, so the command only holds the last reference.
  HWND messageWindow = extension->GetMessageWindow();
  MSG waiting;
  bool posted = false;
  // At most 2000 rounds of 5 ms, about 10 seconds. The loop sleeps and does not pump, because
  // pumping would run the close command and unload the extension before the explicit unload below.
  for (int i = 0; i < 2000 && !posted; ++i) {
    // The equal lower and upper bounds let only message 2024 through, and PM_NOREMOVE leaves it in
    // the queue, so the command is still there for the later pumping to handle.
    posted = PeekMessageW(&waiting, messageWindow, 2024, 2024, PM_NOREMOVE) != FALSE;
    if (!posted) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(posted);
  EXPECT_EQ(Record("com.test.ended")->extensionData.closeType, 3);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.ended"), ZorbelErrorCode_success);
  // The extension is destroyed when the pump handles the waiting command and drops the last
  // reference. The engine's thread no longer exists by then, so posting WM_QUIT to it fails and
  // the destructor logs this warning.
  EXPECT_TRUE(PumpUntil([&] {
    return HasLineStartingWith("WARN HtmlExtension::~HtmlExtension: failed to post WM_QUIT to engine, thread id ");
  }));
  EXPECT_TRUE(PumpUntil([] { return MonitorThreadCount() == 0; })) << "the monitor thread still runs";
  EXPECT_TRUE(PumpUntil([&] { return ProcessGone(engine); })) << "engine " << engine << " not reaped";
  EXPECT_EQ(ZorbelUnloadExtension("com.test.ended"), ZorbelErrorCode_extensionNotFound);
}

TEST_F(HtmlHostingTest, TheVerificationCommandThroughTheMessageWindowCountsOnlyWhenDelegated) {
  for (bool delegated : {false, true}) {
    // The first round ends the set-up made by SetUp and the second ends that of the round before,
    // so both modes start from a fresh set-up within one test.
    ZorbelTerminate();
    Start(delegated, delegated ? "0" : "1");
    std::string id = delegated ? "com.test.sent.delegated" : "com.test.sent.own";
    AddExtension(id);
    ASSERT_EQ(ZorbelLoadExtension(id.c_str()), ZorbelErrorCode_success);
    ExtensionRecord* record = Record(id);
    EXPECT_EQ(record->isLoaded, !delegated) << id;
    record->isSigned = record->isSignedByVendor = false;
    quaxo::services::ui::html::HtmlExtension* extension = standIn.Hosted(id);
    ASSERT_NE(extension, nullptr);
    // Sent from another thread as the request server will, while the host thread runs its loop.
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread server([&] {
      quaxo::services::ui::html::SetVerificationResultCommand* command = nullptr;
      quaxo::services::ui::html::SetVerificationResultCommand::Create(&command, extension, true, true);
      sent = quaxo::services::ui::html::SendCommandToOwner(command);
      kadrel::IZKType::Release(command);
      done = true;
    });
    // Pumping has to come before the join: the command is carried out on this thread, and only
    // while it takes messages from its queue.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    server.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(record->isLoaded) << id;  // reported at the load, or by the engine's check
    // The command reports true for both flags, so after the clearing above each flag equals
    // delegated: true when the engine's check counts, false when it is ignored.
    EXPECT_EQ(record->isSigned, delegated) << id;
    EXPECT_EQ(record->isSignedByVendor, delegated) << id;
    EXPECT_EQ((*setupLog)->Has("WARN HtmlExtension::SetVerificationResult: ignored for " + id +
                               ", the package check is not the engine's"),
              !delegated)
        << id;
    EXPECT_EQ(ZorbelUnloadExtension(id.c_str()), ZorbelErrorCode_success);
  }
}

// An unload right after the load, before the engine has made its window or served a queue,
// still ends the engine.
TEST_F(HtmlHostingTest, AnUnloadRightAfterTheLoadEndsTheEngine) {
  AddExtension("com.test.quick");
  ASSERT_EQ(ZorbelLoadExtension("com.test.quick"), ZorbelErrorCode_success);
  // The id is taken from the process list because EnginePid would wait for the engine's first
  // record line, and that would give the engine time to start up and spoil the early unload. The
  // list has to hold exactly one engine, so one still running from an earlier test in this process
  // would fail the check.
  std::vector<int> engines = EngineChildren();
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(ZorbelUnloadExtension("com.test.quick"), ZorbelErrorCode_success);
  // Every wait here is bounded at 10 s.
  EXPECT_TRUE(PumpUntil([&] { return ProcessGone(engines[0]); })) << "engine " << engines[0] << " still runs";
  // The monitor ends after the engine; a joined thread is also listed until the kernel reaps it.
  EXPECT_TRUE(PumpUntil([] { return MonitorThreadCount() == 0; })) << "the monitor thread still runs";
}

}  // namespace
