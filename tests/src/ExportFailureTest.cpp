// What each export that reaches the core answers, and which ERROR line it writes to the default
// log and the recent-log buffer, for each way its body can fail. The core is a stand-in whose
// every operation throws the failure of the row.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "IZorbel.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Zorbel.h"
#include "ZorbelCore.h"
#include "ZorbelState.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/HostRecords.h"

namespace {

// kOther stands for both a std exception and a thrown non-exception value: no export tells
// them apart.
enum class Failure { kNotSetUp, kZorbel, kFoundation, kOther };
// Failure sorts by what an export reports, Thrown by what is really thrown: kStandard and
// kNonException both belong to Failure::kOther. ThrownFor() maps one to the other.
enum class Thrown { kZorbel, kFoundation, kStandard, kNonException };

// Indexed by the value of Thrown, so the order must follow that enum.
const char* const kThrownNames[] = {"ZorbelException", "foundation exception", "std exception", "non-exception value"};

// Set by the test before each call and read by Fail(). The core's methods are reached through the
// exports, so the kind of failure can't be passed to them as an argument.
Thrown g_thrown = Thrown::kZorbel;

// Leaves by an exception in each case, which is why the methods below that return a value need no
// return statement. The first two cases end in helpers that throw and so don't fall into the next
// one; kNonException breaks out to the last line.
[[noreturn]] void Fail() {
  switch (g_thrown) {
    case Thrown::kZorbel:
      // The 7 fills the %d, so the message becomes "injected 7", the text the rows expect together
      // with code 22.
      quaxo::internal::ThrowZorbelException(ZorbelErrorCode_extensionNotFound, "injected %d", 7);
    case Thrown::kFoundation:
      kadrel::base::ThrowIllegalState("injected foundation");
    case Thrown::kStandard:
      throw std::runtime_error("injected std");
    case Thrown::kNonException:
      break;
  }
  // An int matches no handler for an exception class, so only a catch-all in the export can stop
  // it.
  throw 5;
}

// Each operation fails the same way and before it writes to an output, so it does not matter which
// one an export calls first.
class FailingCore final : public quaxo::internal::IZorbel {
 public:
  void GetApplicationCallbacks(quaxo::services::host::IApplicationCallbacks**) override { Fail(); }
  void GetAppServices(IAppServices**) override { Fail(); }
  void GetEventManager(quaxo::event::IEventManager**) override { Fail(); }
  void GetEnvironment(quaxo::services::host::IEnvironment**) override { Fail(); }
  void GetKyroService(quaxo::services::zorbel::IKyroService**) override { Fail(); }
  void GetGrendService(quaxo::services::zorbel::IGrendService**) override { Fail(); }
  void GetTorvexService(quaxo::services::torvex::ITorvexService**) override { Fail(); }
  ZorbelErrorCode LoadExtension(const std::string&, ZorbelLoadExtensionOptions*) override { Fail(); }
  ZorbelErrorCode UnloadExtension(const std::string&) override { Fail(); }
  int32_t GetJobs(ZorbelJob***) override { Fail(); }
  void PurgeJobs(ZorbelJob**) override { Fail(); }
  ZorbelErrorCode DumpInstallationInfo(char*) override { Fail(); }
  ZorbelErrorCode FlyoutMenuClicked(const std::string&, const char*) override { Fail(); }
  void UnloadAllHtmlExtensions() override { Fail(); }
};

// The line is given without its "ERROR " prefix, which ExpectOutcome() adds before comparing.
struct Outcome {
  ZorbelErrorCode code;
  std::string errorLine;
};

// The ERROR lines of the buffer written after the last line holding `marker`, without the
// time and thread prefix.
std::vector<std::string> BufferErrorLinesAfter(const std::string& marker) {
  std::string text = kadrel::util::ZKBufferLogger::Instance()->Text();
  // Searched from the end, because the marker of the current row is the newest one in the buffer.
  size_t at = text.rfind(marker);
  // The buffer may have dropped its oldest text, the marker included. The answer is a line no row
  // expects, so the comparison fails and shows the cause instead of passing on an empty list.
  if (at == std::string::npos) return {"(marker trimmed away)"};
  std::vector<std::string> lines;
  // Starts at the newline that ends the marker's own line; the size check stops the loop after a
  // final newline, where no further line begins.
  for (size_t start = text.find('\n', at); start != std::string::npos && start + 1 < text.size();) {
    // For a last line without a newline this is npos: the length below becomes huge, substr()
    // stops at the end of the text, and the loop ends as `start` takes over npos.
    size_t end = text.find('\n', start + 1);
    std::string line = text.substr(start + 1, end - start - 1);
    // "Thread ID " has 10 characters, so the search for the next space begins at the number. In
    // "Thread ID 42 ERROR x" it finds the space after 42, and what follows, "ERROR x", is kept.
    size_t thread = line.find("Thread ID ");
    size_t level = thread == std::string::npos ? std::string::npos : line.find(' ', thread + 10);
    if (level != std::string::npos && line.compare(level + 1, 6, "ERROR ") == 0)
      lines.push_back(line.substr(level + 1));
    start = end;
  }
  return lines;
}

// Runs `call` and checks its result and that the ERROR lines it wrote, on the default log and
// in the recent-log buffer, are exactly the expected one.
void ExpectOutcome(zorbel::test::CapturingLog* log, const std::function<ZorbelErrorCode()>& call,
                   const Outcome& expected) {
  // Counts on across all tests of the process, so no marker is used twice in the buffer they
  // share.
  static int row = 0;
  std::string marker = "ExportFailureTest row " + std::to_string(++row);
  // Written at WARN level so that it appears in the buffer as a border without being counted as an
  // ERROR line itself.
  quaxo::internal::Report(kadrel::util::kLogWarn, "%s", marker.c_str());
  // Taken after the marker is written, so only lines that come from the call are looked at.
  size_t seen = log->Lines().size();

  EXPECT_EQ(call(), expected.code);

  std::vector<std::string> logged;
  std::vector<std::string> lines = log->Lines();
  for (size_t i = seen; i < lines.size(); ++i)
    if (lines[i].rfind("ERROR ", 0) == 0) logged.push_back(lines[i]);
  // Exactly one line is wanted: a missing line, a second one or a repeated one fails the
  // comparison as much as a wrong text.
  const std::vector<std::string> wanted = {"ERROR " + expected.errorLine};
  EXPECT_EQ(logged, wanted) << "default log";
  EXPECT_EQ(BufferErrorLinesAfter(marker), wanted) << "recent-log buffer";
}

// Does nothing, as each row fails before an event could be delivered; it only gives the exports a
// function that is not null.
void Listener(const ZorbelEvent*, void*) {}

ZorbelEvent g_event{const_cast<char*>("com.test.event"), ZorbelEventScope_APPLICATION, const_cast<char*>("TestHost"),
                    const_cast<char*>("ext.id"), nullptr};
ZorbelStateChangeData g_offline{ZorbelGoOffline, nullptr, nullptr};

// Never read or freed, only compared. It has to differ from null and from an array the export
// could allocate, so that a write to the output shows.
ZorbelJob** const kUntouchedJobs = reinterpret_cast<ZorbelJob**>(0x5a10);

// Adds the state of the output to the check of the code. If the library is not set up, or fails
// with its own exception, the pointer must be left alone; for the other failures the export must
// have replaced it.
ZorbelErrorCode GetJobsChecked(Failure failure) {
  ZorbelJob** jobs = kUntouchedJobs;
  ZorbelErrorCode result = ZorbelGetJobs(&jobs);
  if (failure == Failure::kNotSetUp || failure == Failure::kZorbel) {
    EXPECT_EQ(jobs, kUntouchedJobs);
  } else {
    // The host still gets an array it can purge: only the terminating null entry.
    EXPECT_NE(jobs, kUntouchedJobs);
    // Expectations don't stop the test, so without this check a failed one above would lead to
    // reading and deleting the made-up address.
    if (jobs != kUntouchedJobs && jobs != nullptr) {
      EXPECT_EQ(jobs[0], nullptr);
      // Freed directly, because ZorbelPurgeJobs would run into the same failing core.
      delete[] jobs;
    }
  }
  return result;
}

// A failed teardown keeps the core in place; the terminating flag is set all the same.
ZorbelErrorCode TerminateChecked(Failure) {
  // Null in the row without a set-up, where the comparison then says that no core has appeared.
  quaxo::internal::IZorbel* before = quaxo::internal::CurrentCore();
  ZorbelErrorCode result = ZorbelTerminate();
  EXPECT_EQ(quaxo::internal::CurrentCore(), before);
  EXPECT_TRUE(quaxo::internal::IsTerminating());
  // The flag outlives the call, so it is cleared by hand; otherwise the alias or row that comes
  // next would begin in the terminating state.
  quaxo::internal::SetTerminating(false);
  return result;
}

using Call = std::function<ZorbelErrorCode(Failure)>;
// Turns a lambda without captures, which converts to a function pointer, into a Call that ignores
// the failure. It serves the exports for which code and log line are all there is to check.
Call Plain(ZorbelErrorCode (*call)()) {
  return [call](Failure) { return call(); };
}

// Each export with its alias, which must answer and log alike.
const std::map<std::string, std::vector<Call>>& Calls() {
  // Built on first use and kept until the process ends, so the references the test takes from it
  // stay valid.
  static const std::map<std::string, std::vector<Call>> calls = {
      {"ZorbelLoadExtension",
       {Plain([] { return ZorbelLoadExtension("ext.id"); }), Plain([] { return LoadExtension("ext.id"); })}},
      {"ZorbelLoadExtensionEx", {Plain([] { return ZorbelLoadExtensionEx("ext.id", nullptr); }), Plain([] {
                                   return LoadExtensionEx("ext.id", nullptr);
                                 })}},
      {"ZorbelUnloadExtension",
       {Plain([] { return ZorbelUnloadExtension("ext.id"); }), Plain([] { return UnloadExtension("ext.id"); })}},
      {"ZorbelAddEventListener",
       {Plain([] { return ZorbelAddEventListener("com.test.event", Listener, nullptr); }),
        Plain([] { return AddEventListener("com.test.event", Listener, nullptr); })}},
      {"ZorbelRemoveEventListener",
       {Plain([] { return ZorbelRemoveEventListener("com.test.event", Listener, nullptr); }),
        Plain([] { return RemoveEventListener("com.test.event", Listener, nullptr); })}},
      {"ZorbelDispatchEvent",
       {Plain([] { return ZorbelDispatchEvent(&g_event); }), Plain([] { return DispatchEvent(&g_event); })}},
      {"ZorbelFlyoutMenuOpened", {Plain([] { return ZorbelFlyoutMenuOpened("ext.id"); })}},
      {"ZorbelFlyoutMenuClosed", {Plain([] { return ZorbelFlyoutMenuClosed("ext.id"); })}},
      {"ZorbelMenuCall", {Plain([] { return ZorbelMenuCall("ext.id", "1"); })}},
      {"ZorbelNotifyStateChange", {Plain([] { return ZorbelNotifyStateChange("ext.id", &g_offline); })}},
      {"ZorbelSetScaleFactor", {Plain([] { return ZorbelSetScaleFactor(2.0f); })}},
      {"ZorbelGetJobs", {GetJobsChecked}},
      {"ZorbelPurgeJobs", {Plain([] { return ZorbelPurgeJobs(nullptr); })}},
      {"ZorbelDumpInstallationInfo", {Plain([] {
         // Real storage for the output, though in these rows the export fails before the core
         // could fill it.
         char buffer[4096];
         return ZorbelDumpInstallationInfo(buffer);
       })}},
      {"ZorbelTerminate", {TerminateChecked}},
  };
  return calls;
}

// The name must be a key of Calls(), where at() throws for an unknown one. The expected outcome
// holds for each alias and for each value ThrownFor() gives.
struct Row {
  const char* exportName;
  Failure failure;
  Outcome expected;
};

// Short names for the table, since values of an enum class would otherwise need their prefix in
// each row.
constexpr Failure kNotSetUp = Failure::kNotSetUp;
constexpr Failure kZorbel = Failure::kZorbel;
constexpr Failure kFoundation = Failure::kFoundation;
constexpr Failure kOther = Failure::kOther;

// The stand-in's ZorbelException carries 22 and "injected 7". ZorbelMenuCall,
// ZorbelNotifyStateChange and ZorbelSetScaleFactor take the core object itself, which a
// stand-in installed alone is not: they fail before reaching it, so they have no foundation and
// other rows here.
const Row kRows[] = {
    {"ZorbelLoadExtension",
     kNotSetUp,
     {38, "ZorbelLoadExtension: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelLoadExtension", kZorbel, {22, "ZorbelLoadExtension: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelLoadExtension", kFoundation, {40, "ZorbelLoadExtension: Unknown Exception occured"}},
    {"ZorbelLoadExtension", kOther, {40, "ZorbelLoadExtension: Unknown Exception occured"}},
    {"ZorbelLoadExtensionEx",
     kNotSetUp,
     {38, "ZorbelLoadExtensionEx: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelLoadExtensionEx", kZorbel, {22, "ZorbelLoadExtensionEx: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelLoadExtensionEx", kFoundation, {40, "ZorbelLoadExtensionEx: Unknown Exception occured"}},
    {"ZorbelLoadExtensionEx", kOther, {40, "ZorbelLoadExtensionEx: Unknown Exception occured"}},
    {"ZorbelUnloadExtension",
     kNotSetUp,
     {38, "ZorbelUnloadExtension: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelUnloadExtension", kZorbel, {22, "ZorbelUnloadExtension: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelUnloadExtension", kFoundation, {40, "ZorbelUnloadExtension: Unknown Exception occured"}},
    {"ZorbelUnloadExtension", kOther, {40, "ZorbelUnloadExtension: Unknown Exception occured"}},

    {"ZorbelAddEventListener",
     kNotSetUp,
     {1, "ZorbelAddEventListener: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelAddEventListener", kZorbel, {1, "ZorbelAddEventListener: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelAddEventListener", kFoundation, {1, "ZorbelAddEventListener: Unexpected exception."}},
    {"ZorbelAddEventListener", kOther, {1, "ZorbelAddEventListener: Unexpected exception."}},
    {"ZorbelRemoveEventListener",
     kNotSetUp,
     {1, "ZorbelRemoveEventListener: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelRemoveEventListener",
     kZorbel,
     {1, "ZorbelRemoveEventListener: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelRemoveEventListener", kFoundation, {1, "ZorbelRemoveEventListener: Unexpected exception."}},
    {"ZorbelRemoveEventListener", kOther, {1, "ZorbelRemoveEventListener: Unexpected exception."}},
    {"ZorbelDispatchEvent",
     kNotSetUp,
     {1, "ZorbelDispatchEvent: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelDispatchEvent", kZorbel, {1, "ZorbelDispatchEvent: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelDispatchEvent", kFoundation, {1, "ZorbelDispatchEvent: Unexpected exception."}},
    {"ZorbelDispatchEvent", kOther, {1, "ZorbelDispatchEvent: Unexpected exception."}},

    // The flyout exports dispatch through ZorbelDispatchEvent, whose lines they leave.
    {"ZorbelFlyoutMenuOpened",
     kNotSetUp,
     {40, "ZorbelDispatchEvent: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelFlyoutMenuOpened", kZorbel, {40, "ZorbelDispatchEvent: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelFlyoutMenuOpened", kFoundation, {40, "ZorbelDispatchEvent: Unexpected exception."}},
    {"ZorbelFlyoutMenuOpened", kOther, {40, "ZorbelDispatchEvent: Unexpected exception."}},
    {"ZorbelFlyoutMenuClosed",
     kNotSetUp,
     {40, "ZorbelDispatchEvent: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelFlyoutMenuClosed", kZorbel, {40, "ZorbelDispatchEvent: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelFlyoutMenuClosed", kFoundation, {40, "ZorbelDispatchEvent: Unexpected exception."}},
    {"ZorbelFlyoutMenuClosed", kOther, {40, "ZorbelDispatchEvent: Unexpected exception."}},

    {"ZorbelMenuCall",
     kNotSetUp,
     {38, "ZorbelMenuCall: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelMenuCall", kZorbel, {38, "ZorbelMenuCall: ZorbelErrorCode_internalError (Zorbel not initialized)"}},
    {"ZorbelNotifyStateChange",
     kNotSetUp,
     {38, "ZorbelNotifyStateChange: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelNotifyStateChange",
     kZorbel,
     {38, "ZorbelNotifyStateChange: ZorbelErrorCode_internalError (Zorbel not initialized)"}},
    {"ZorbelSetScaleFactor",
     kNotSetUp,
     {38, "ZorbelSetScaleFactor: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelSetScaleFactor",
     kZorbel,
     {38, "ZorbelSetScaleFactor: ZorbelErrorCode_internalError (Zorbel not initialized)"}},

    {"ZorbelGetJobs",
     kNotSetUp,
     {38, "ZorbelGetJobs: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelGetJobs", kZorbel, {22, "ZorbelGetJobs: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelGetJobs", kFoundation, {40, "GetJobs: Unexpected exception."}},
    {"ZorbelGetJobs", kOther, {40, "GetJobs: Unexpected exception."}},
    {"ZorbelPurgeJobs",
     kNotSetUp,
     {38, "ZorbelPurgeJobs: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelPurgeJobs", kZorbel, {22, "ZorbelPurgeJobs: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelPurgeJobs", kFoundation, {40, "PurgeJobs: Unexpected exception."}},
    {"ZorbelPurgeJobs", kOther, {40, "PurgeJobs: Unexpected exception."}},
    {"ZorbelDumpInstallationInfo",
     kNotSetUp,
     {38, "ZorbelDumpInstallationInfo: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelDumpInstallationInfo",
     kZorbel,
     {22, "ZorbelDumpInstallationInfo: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelDumpInstallationInfo",
     kFoundation,
     {40, "Failed to dump installation information: Unknown Exception occured"}},
    {"ZorbelDumpInstallationInfo", kOther, {40, "Failed to dump installation information: Unknown Exception occured"}},

    {"ZorbelTerminate",
     kNotSetUp,
     {38, "ZorbelTerminate: ZorbelErrorCode_internalError (ZorbelSetup must be called first)"}},
    {"ZorbelTerminate", kZorbel, {22, "ZorbelTerminate: ZorbelErrorCode_extensionNotFound (injected 7)"}},
    {"ZorbelTerminate", kFoundation, {40, "ZorbelTerminate: injected foundation"}},
    {"ZorbelTerminate", kOther, {40, "ZorbelTerminate : Unknown Exception occured"}},
};

// Lists what to throw for a row. Without a set-up nothing is thrown at all; the single value only
// makes the test's loop run once.
std::vector<Thrown> ThrownFor(Failure failure) {
  switch (failure) {
    case Failure::kNotSetUp:
    case Failure::kZorbel:
      return {Thrown::kZorbel};
    case Failure::kFoundation:
      return {Thrown::kFoundation};
    case Failure::kOther:
      break;
  }
  // Two values, so such a row is run twice for each variant: for ZorbelLoadExtension, which has an
  // alias, that makes 2 x 2 = 4 calls with the same expected outcome.
  return {Thrown::kStandard, Thrown::kNonException};
}

class ExportFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because ExpectOutcome() reads the recent-log buffer in each row.
    kadrel::util::ZKBufferLogger::Enable();
    m_core = new FailingCore();
  }
  void TearDown() override {
    // Two references are given back: the one InstallCore() took for the exports, handed over by
    // TakeCore(), and the fixture's own. A test may end with no core installed, and then only the
    // second one counts.
    kadrel::IZKType::Release(quaxo::internal::TakeCore());
    kadrel::IZKType::Release(m_core);
  }

  zorbel::test::LogCapture m_log;
  FailingCore* m_core = nullptr;
};

TEST_F(ExportFailure, CodeAndErrorLineOfEachExportForEachWayTheCoreFails) {
  for (const Row& row : kRows) {
    // Takes the core out for a row without a set-up and puts it back for the first row after it
    // that needs one. In between it stays installed, also after ZorbelTerminate, which keeps the
    // core when it fails. Since the fixture holds its own reference, the same object can be
    // installed again and again.
    if (row.failure == Failure::kNotSetUp) {
      kadrel::IZKType::Release(quaxo::internal::TakeCore());
    } else if (quaxo::internal::CurrentCore() == nullptr) {
      quaxo::internal::InstallCore(m_core);
    }
    const std::vector<Call>& calls = Calls().at(row.exportName);
    for (size_t variant = 0; variant < calls.size(); ++variant) {
      for (Thrown thrown : ThrownFor(row.failure)) {
        // Names the export, the alias and the thrown kind in a failure message, as the rows share
        // the same expectations in ExpectOutcome().
        SCOPED_TRACE(std::string(row.exportName) + (variant > 0 ? " (alias)" : "") + ": " +
                     (row.failure == Failure::kNotSetUp ? "not set up" : kThrownNames[static_cast<int>(thrown)]));
        // Must be set before the call, because Fail() reads it when the export reaches the core.
        g_thrown = thrown;
        ExpectOutcome(
            m_log.operator->(), [&] { return calls[variant](row.failure); }, row.expected);
      }
    }
  }
}

// Set-up, and the one body failure of a real core that the stand-in cannot stand for: the
// menu call takes the core object itself.
TEST_F(ExportFailure, SetUpAndMenuCallWithARealCore) {
  zorbel::test::CapturingLog* log = m_log.operator->();
  zorbel::test::HostRecords records;
  ExpectOutcome(log, [&] { return ZorbelSetup(nullptr, &records.skin, 0); },
                {24, "ZorbelSetup: ZorbelErrorCode_invalidParam (HostData/SkinInfo invalid)"});
  // One above the highest version accepted, which gives the version error and not the one for
  // invalid data.
  records.hostData.version = 21;
  ExpectOutcome(log, [&] { return ZorbelSetup(&records.hostData, &records.skin, 0); },
                {46,
                 "ZorbelSetup: ZorbelErrorCode_incompatibleVersion (ZorbelSetup incompatible version number. "
                 "Expected 20 or lower, but was 21.)"});
  // Back to the highest accepted value, because the same records are used for the real set-up
  // below. The check that follows makes sure that neither refused call has left a core behind.
  records.hostData.version = 20;
  EXPECT_EQ(quaxo::internal::CurrentCore(), nullptr);

  ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
  // Without this the capture would get no further lines, and each outcome below would miss its
  // ERROR line.
  kadrel::util::SetDefaultLog(log);  // set-up made the file log the default
  // Remembered to show that the refused second set-up leaves the first core in place and does not
  // swap it.
  quaxo::internal::IZorbel* core = quaxo::internal::CurrentCore();
  ExpectOutcome(log, [&] { return ZorbelSetup(&records.hostData, &records.skin, 0); },
                {21,
                 "ZorbelSetup: ZorbelErrorCode_multipleSetupCallsNotAllowed (ZorbelSetup called again without "
                 "calling ZorbelTerminate)"});
  EXPECT_EQ(quaxo::internal::CurrentCore(), core);

  // A core object that the exports no longer hold: the foundation exception of the
  // construction, logged with its message.
  kadrel::ZKRef<quaxo::internal::IZorbel> held(quaxo::internal::TakeCore());
  // With the exports' pointer empty, set-up gets past the check that answers 21 and tries to
  // construct a second core. That fails because `held` keeps the first one alive.
  ExpectOutcome(log, [&] { return ZorbelSetup(&records.hostData, &records.skin, 0); },
                {40, "ZorbelSetup: Zorbel already initialized"});
  EXPECT_EQ(quaxo::internal::CurrentCore(), nullptr);
  // Installed before `held` lets go: InstallCore() takes its own reference, so the count never
  // drops to zero in between.
  quaxo::internal::InstallCore(held.Get());
  held.Reset(nullptr);

  // A loaded HTML extension whose id is empty: the core refuses to dispatch its click.
  {
    kadrel::base::AutoReleasePoolScope pool;
    kadrel::ZKRef<IAppServices> appServices;
    // Taken from the real core, which is the one the exports hold again.
    quaxo::internal::Zorbel::Instance()->GetAppServices(appServices.Out());
    // The id is not set and stays empty, so the call with "" below finds this record. It must also
    // be loaded and of the HTML type, to get as far as the dispatch.
    auto* record = new ExtensionRecord();
    record->isLoaded = true;
    record->extensionData.inPlayerType = ZorbelExtensionPlayerType_HTML;
    ZorbelMenuItem item{const_cast<char*>("1"), const_cast<char*>("Open"), nullptr, nullptr, nullptr, true, false};
    // The record needs its own copy of the menu, because `item` goes out of scope before the click
    // is made.
    CopyMenuTree(&item, &record->flyoutMenu);
    appServices->AppendRecord(record);
  }
  // The second argument is the id given to the menu item above. An unknown item could fail for
  // another reason than the one meant here.
  ExpectOutcome(log, [] { return ZorbelMenuCall("", "1"); }, {40, "ZorbelMenuCall : Unknown Exception occured"});

  // Ends the real core through the export, so TearDown() finds none installed and only releases
  // the failing core, which this test never installs.
  EXPECT_EQ(ZorbelTerminate(), 0);
}

}  // namespace
