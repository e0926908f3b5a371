/*
 * Checks the adapter that puts the IApplicationCallbacks interface over a ZorbelHostData record of
 * C function pointers, and the variant of it that also logs the calls. Fake host functions stand
 * behind the record and answer with codes of their own, so a result shows whether the host was
 * reached or the adapter gave its fixed answer for an absent callback. Whether a field counts
 * depends on its pointer and on the version in the record. What the host saw is collected in one
 * global, which the fixture resets before each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Services/Host/ApplicationCallbacks.h"
#include "Services/Host/ApplicationCallbacksLogger.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::services::host::ApplicationCallbacks;
using quaxo::services::host::ApplicationCallbacksLogger;
using quaxo::services::host::IApplicationCallbacks;

// What the fake host saw; the fake callbacks return distinctive codes.
struct HostCalls {
  // Raised by the register, menu, capabilities and panel fakes only, so it is not a total of all
  // host calls.
  int count = 0;
  // The starting text differs from any id used in the tests, so a call that never arrived can be
  // told from one with a null id.
  std::string lastExtensionId = "unset";  // "(null)" for a null id
  // The last token completion handed to the host, kept so that a test can call it later.
  ZorbelKyroTokenCompletion completion;
};
// Global because the record takes plain function pointers, which cannot carry state of their own.
HostCalls g_host;

ZorbelErrorCode HostRegister(const char* id, const char*, ZorbelExtensionData*) {
  ++g_host.count;
  g_host.lastExtensionId = id != nullptr ? id : "(null)";
  return 1001;
}
ZorbelErrorCode HostSetMenu(const char* id, const char*, ZorbelMenuItem*) {
  ++g_host.count;
  g_host.lastExtensionId = id != nullptr ? id : "(null)";
  return 1002;
}
ZorbelErrorCode HostCapabilities(ZorbelHostCapabilities*) {
  ++g_host.count;
  return 1003;
}
ZorbelErrorCode HostGetPanel(const char*, ZorbelWindowHandle*, ZorbelHtmlViewCallbacks*) {
  ++g_host.count;
  return 1004;
}
// Neither counts the call nor runs the completion.
ZorbelErrorCode HostAsync(const char*, const char*, ZorbelEvalScriptAsyncCompletion, void*) { return 1005; }
ZorbelErrorCode HostIngest(bool* staging) {
  *staging = true;
  return 1006;
}
// The logger has no name for this code and prints it as unknown, while the caller still has to
// receive the number itself.
ZorbelErrorCode HostSetTitle(const char*, const char*) { return 123456; }
// Stores the completion and returns at once, as a host that answers later would; the test decides
// when it runs.
ZorbelErrorCode HostAccessToken(const char*, const char*, const char*, bool, ZorbelKyroTokenCompletion completion) {
  g_host.completion = completion;
  return 0;
}
ZorbelErrorCode HostUnregister(const char*) { return 1007; }

// A record of the given version with every callback field that the tests use set.
ZorbelHostData FullHostData(int32_t version) {
  // Zeroes the whole record, so fields not set below, such as the state change callback, count as
  // absent.
  ZorbelHostData data{};
  // The version does not limit which fields are filled. With a low version the later pointers are
  // still there, so an absent result can only come from the version check.
  data.version = version;
  data.ZorbelRegisterExtension = &HostRegister;
  data.ZorbelSetMenu = &HostSetMenu;
  data.ZorbelUnregisterExtension = &HostUnregister;
  data.GetHostCapabilities = &HostCapabilities;
  data.GetPanel = &HostGetPanel;
  data.ZorbelEvalScriptAsyncFn = &HostAsync;
  data.asyncEvalScriptEnabled = true;
  data.SetWindowTitle = &HostSetTitle;
  data.GetIngestEnvironmentStage = &HostIngest;
  data.GrendGetKyroAccessTokenAsync = &HostAccessToken;
  return data;
}

// Wraps a record, which may be null, and returns it as the interface that services use. Detach()
// hands over the one reference and the returned ZKRef takes it, so the count stays at one.
kadrel::ZKRef<IApplicationCallbacks> Adapter(const ZorbelHostData* data) {
  kadrel::ZKRef<ApplicationCallbacks> adapter;
  ApplicationCallbacks::Create(adapter.Out(), data);
  return kadrel::ZKRef<IApplicationCallbacks>(adapter.Detach());
}

class ApplicationCallbacksTest : public ::testing::Test {
 protected:
  // Runs before each test, because the framework builds a new fixture object every time.
  ApplicationCallbacksTest() { g_host = HostCalls(); }
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
};

TEST_F(ApplicationCallbacksTest, EveryAbsentCallbackGivesItsFixedResult) {
  // No record at all, and a zero record: every callback is absent.
  ZorbelHostData empty{};
  // Higher than any minimum in the gate table further down, so the null pointers alone make these
  // callbacks absent.
  empty.version = 20;
  const ZorbelHostData* const records[] = {nullptr, &empty};
  for (const ZorbelHostData* data : records) {
    auto callbacks = Adapter(data);
    ZorbelExtensionData html{};
    // Other player types get the same answer 1 without the host being asked; with the HTML type
    // the 1 below comes from the missing callback.
    html.inPlayerType = ZorbelExtensionPlayerType_HTML;
    ZorbelStateChangeData change{};
    // A marker that is only compared, never used as a window. It must still be there after
    // GetPanel() and GetAppMainWindow() have failed.
    ZorbelWindowHandle window = reinterpret_cast<ZorbelWindowHandle>(0x77);
    char* text = const_cast<char*>("untouched");
    // Outputs start with values that reveal a write: scale and text must stay as they are, while
    // staging starts true and player non-null because the adapter is expected to clear both.
    float scale = 9.0f;
    bool staging = true;
    void* player = &scale;
    EXPECT_EQ(callbacks->RegisterExtension("id", "Trusted", &html), 1);
    EXPECT_EQ(callbacks->UnregisterExtension("id"), 47);
    EXPECT_EQ(callbacks->SetMenu("id", "pos", nullptr), 3);
    EXPECT_EQ(callbacks->RequestStateChange("id", change), ZorbelRequestFailed);
    EXPECT_EQ(callbacks->AllocateEvalScriptEngine("e"), 4);
    // Both ways of allocating an engine share the code 4.
    EXPECT_EQ(callbacks->AllocateEvalScriptEngineType("e", 2), 4);
    EXPECT_FALSE(callbacks->GetExtensionScaleFactor("id", &scale));
    EXPECT_EQ(scale, 9.0f);
    EXPECT_EQ(callbacks->DisposeEvalScriptEngine("e"), 5);
    EXPECT_EQ(callbacks->AddScriptEngineIncludeSearchPath("e", "/p"), 48);
    EXPECT_EQ(callbacks->RemoveScriptEngineIncludeSearchPath("e", "/p"), 49);
    EXPECT_EQ(callbacks->EvalScript("e", "1", &text), 6);
    EXPECT_EQ(callbacks->EvalScriptAsync("e", "1", nullptr, nullptr), 56);
    EXPECT_FALSE(callbacks->IsAsyncEvalScriptAvailable());
    EXPECT_FALSE(callbacks->IsAsyncEvalScriptEnabled());
    EXPECT_EQ(callbacks->StreamWrite(nullptr, nullptr, 0), 13);
    EXPECT_EQ(callbacks->CloseStream(nullptr, 1), 14);
    EXPECT_EQ(callbacks->AllocatePlayer(&player, 0), 11);
    // The failed allocation sets the output to null, so a caller cannot go on with a stale player.
    EXPECT_EQ(player, nullptr);
    EXPECT_EQ(callbacks->DisposePlayer(nullptr), 12);
    EXPECT_FALSE(callbacks->IsApplicationLifecyleCallbacksAvailable());
    EXPECT_EQ(callbacks->GetHostCapabilities(nullptr), 16);
    EXPECT_EQ(callbacks->UpdateMenuItem("id", "label", true, false), 15);
    EXPECT_EQ(callbacks->GetPanel("id", &window, nullptr), 17);
    EXPECT_EQ(callbacks->EngineAllocated(nullptr), 18);
    EXPECT_EQ(callbacks->EngineDisposed(nullptr), 19);
    EXPECT_EQ(callbacks->GetCurrentKyroUserId(&text), 53);
    EXPECT_EQ(callbacks->GetAppMainWindow(&window), 55);
    EXPECT_EQ(window, reinterpret_cast<ZorbelWindowHandle>(0x77));
    EXPECT_EQ(callbacks->SetWindowTitle("id", "t"), 57);
    EXPECT_EQ(callbacks->GetWindowTitle("id", &text), 58);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(callbacks->SaveWindowGeometry("id", nullptr), 59);
    EXPECT_EQ(callbacks->NotifyVerificationResult("id", true), 60);
    EXPECT_EQ(callbacks->NotifyPanelResult("id", true), 61);
    EXPECT_EQ(callbacks->GetIngestEnvironmentStage(staging), 62);
    // Cleared although the call failed with 62: without an answer from the host, the stage counts
    // as not staging.
    EXPECT_FALSE(staging);
    EXPECT_EQ(callbacks->GrendGetKyroAccessTokenAsync("c", "s", "o", false, nullptr), 65);
    EXPECT_EQ(callbacks->GrendGetKyroContinueTokenAsync("t", "s", "r", "x", "a", nullptr), 66);
    EXPECT_EQ(callbacks->GrendGetKyroProfileAsync("a", false, nullptr), 67);
  }
  // Checked after the loop because the log gathers the lines of both passes.
  EXPECT_TRUE(log->Has("WARN ZorbelSetup must be called first"));
  EXPECT_TRUE(log->Has("WARN ZB does not implement the callback to get its main window"));
}

TEST_F(ApplicationCallbacksTest, FieldsBeyondTheRecordVersionAreAbsent) {
  // Every pointer is filled, yet at version 0 the capabilities (from 2) and the panel (from 3)
  // must be treated as absent.
  ZorbelHostData data = FullHostData(0);
  auto callbacks = Adapter(&data);
  EXPECT_EQ(callbacks->GetHostCapabilities(nullptr), 16);
  EXPECT_EQ(callbacks->GetPanel("id", nullptr, nullptr), 17);
  EXPECT_EQ(callbacks->SetMenu("id", "pos", nullptr), 1002);  // version-0 fields are used
  // Only SetMenu() reached the host; the other two fakes would have raised the count as well.
  EXPECT_EQ(g_host.count, 1);

  // A negative version does not switch off the basic fields: it is handled like version 0.
  data = FullHostData(-1);
  EXPECT_EQ(Adapter(&data)->SetMenu("x", "pos", nullptr), 1002);

  // Exactly the minimum for the capabilities and one short of the panel's, so one record shows
  // both sides of the check.
  data = FullHostData(2);
  EXPECT_EQ(Adapter(&data)->GetHostCapabilities(nullptr), 1003);
  EXPECT_EQ(Adapter(&data)->GetPanel("id", nullptr, nullptr), 17);

  // The stage callback counts from 18 and the token callbacks from 19.
  data = FullHostData(18);
  bool staging = false;
  EXPECT_EQ(Adapter(&data)->GetIngestEnvironmentStage(staging), 1006);
  // The fake set this to true, so the host's answer travels back through the reference.
  EXPECT_TRUE(staging);
  EXPECT_EQ(Adapter(&data)->GrendGetKyroAccessTokenAsync("c", "s", "o", false, nullptr), 65);
}

// Host callbacks that answer 0 (or true), for the version-gate table.
ZorbelErrorCode Zero1(const char*, const char*, bool, bool) { return 0; }
ZorbelErrorCode ZeroCapabilities(ZorbelHostCapabilities*) { return 0; }
ZorbelErrorCode ZeroPanel(const char*, ZorbelWindowHandle*, ZorbelHtmlViewCallbacks*) { return 0; }
// Serves both EngineAllocated and EngineDisposed, which have the same signature.
ZorbelErrorCode ZeroPointer(void*) { return 0; }
ZorbelErrorCode ZeroText(char**) { return 0; }
ZorbelErrorCode ZeroWindow(ZorbelWindowHandle*) { return 0; }
ZorbelErrorCode ZeroAsync(const char*, const char*, ZorbelEvalScriptAsyncCompletion, void*) { return 0; }
ZorbelErrorCode ZeroTitle(const char*, const char*) { return 0; }
ZorbelErrorCode ZeroGetTitle(const char*, char**) { return 0; }
ZorbelErrorCode ZeroGeometry(const char*, const ZorbelWindowGeometryEx*) { return 0; }
ZorbelErrorCode ZeroNotify(const char*, bool) { return 0; }
// Leaves the float alone; only the returned bool is of interest in the gate table.
bool TrueScale(const char*, float*) { return true; }
ZorbelErrorCode ZeroStage(bool*) { return 0; }
ZorbelErrorCode ZeroAccess(const char*, const char*, const char*, bool, ZorbelKyroTokenCompletion) { return 0; }
ZorbelErrorCode ZeroContinue(const char*, const char*, const char*, const char*, const char*,
                             ZorbelKyroTokenCompletion) {
  return 0;
}
ZorbelErrorCode ZeroProfile(const char*, bool, ZorbelKyroTokenCompletion) { return 0; }

// Tries each callback at two neighbouring versions. For GetPanel, whose minimum is 3, version 2
// must give 17 and version 3 must give the host's 0, so a limit that is off by one in either
// direction fails.
TEST_F(ApplicationCallbacksTest, EachGatedCallbackIsAbsentOneVersionBeforeItsMinimum) {
  // All gated pointers are set once, so from here on the version is the only thing that changes.
  ZorbelHostData data{};
  data.ZorbelUpdateMenuItem = &Zero1;
  data.GetHostCapabilities = &ZeroCapabilities;
  data.GetPanel = &ZeroPanel;
  data.EngineAllocated = &ZeroPointer;
  data.EngineDisposed = &ZeroPointer;
  data.GetCurrentKyroUserId = &ZeroText;
  data.GetAppMainWindow = &ZeroWindow;
  data.ZorbelEvalScriptAsyncFn = &ZeroAsync;
  data.SetWindowTitle = &ZeroTitle;
  data.GetWindowTitle = &ZeroGetTitle;
  data.SaveWindowGeometry = &ZeroGeometry;
  data.NotifyVerificationResult = &ZeroNotify;
  data.GetExtensionScaleFactor = &TrueScale;
  data.NotifyPanelResult = &ZeroNotify;
  data.GetIngestEnvironmentStage = &ZeroStage;
  data.GrendGetKyroAccessTokenAsync = &ZeroAccess;
  data.GrendGetKyroContinueTokenAsync = &ZeroContinue;
  data.GrendGetKyroProfileAsync = &ZeroProfile;

  struct Gate {
    const char* name;
    int32_t minimumVersion;
    // Nonzero in every row, since 0 is what the fake host answers.
    ZorbelErrorCode absent;
    // Has to be std::function because some of the lambdas capture the output variables below.
    // GetExtensionScaleFactor returns a bool, so its lambda turns true into 0 and false into 1 to
    // fit the common check.
    std::function<ZorbelErrorCode(IApplicationCallbacks*)> call;
  };
  // Targets for the calls that write a result. They are captured by reference and must live as
  // long as the table; their contents are not checked.
  char* text = nullptr;
  ZorbelWindowHandle window = nullptr;
  bool staging = false;
  float scale = 0;
  const Gate gates[] = {
      {"UpdateMenuItem", 1, 15, [](IApplicationCallbacks* c) { return c->UpdateMenuItem("e", "l", true, true); }},
      {"GetHostCapabilities", 2, 16, [](IApplicationCallbacks* c) { return c->GetHostCapabilities(nullptr); }},
      {"GetPanel", 3, 17, [&](IApplicationCallbacks* c) { return c->GetPanel("e", &window, nullptr); }},
      {"EngineAllocated", 3, 18, [](IApplicationCallbacks* c) { return c->EngineAllocated(nullptr); }},
      {"EngineDisposed", 3, 19, [](IApplicationCallbacks* c) { return c->EngineDisposed(nullptr); }},
      {"GetCurrentKyroUserId", 5, 53, [&](IApplicationCallbacks* c) { return c->GetCurrentKyroUserId(&text); }},
      {"GetAppMainWindow", 9, 55, [&](IApplicationCallbacks* c) { return c->GetAppMainWindow(&window); }},
      {"EvalScriptAsync", 11, 56,
       [](IApplicationCallbacks* c) { return c->EvalScriptAsync("e", "s", nullptr, nullptr); }},
      {"SetWindowTitle", 12, 57, [](IApplicationCallbacks* c) { return c->SetWindowTitle("e", "t"); }},
      {"GetWindowTitle", 12, 58, [&](IApplicationCallbacks* c) { return c->GetWindowTitle("e", &text); }},
      {"SaveWindowGeometry", 12, 59, [](IApplicationCallbacks* c) { return c->SaveWindowGeometry("e", nullptr); }},
      {"NotifyVerificationResult", 13, 60,
       [](IApplicationCallbacks* c) { return c->NotifyVerificationResult("e", true); }},
      {"GetExtensionScaleFactor", 16, 1,  // the bool as a code: 1 present, 0 absent
       [&](IApplicationCallbacks* c) { return c->GetExtensionScaleFactor("e", &scale) ? 0 : 1; }},
      {"NotifyPanelResult", 17, 61, [](IApplicationCallbacks* c) { return c->NotifyPanelResult("e", true); }},
      {"GetIngestEnvironmentStage", 18, 62,
       [&](IApplicationCallbacks* c) { return c->GetIngestEnvironmentStage(staging); }},
      {"GrendGetKyroAccessTokenAsync", 19, 65,
       [](IApplicationCallbacks* c) { return c->GrendGetKyroAccessTokenAsync("a", "b", "c", false, nullptr); }},
      {"GrendGetKyroContinueTokenAsync", 19, 66,
       [](IApplicationCallbacks* c) { return c->GrendGetKyroContinueTokenAsync("a", "b", "c", "d", "e", nullptr); }},
      {"GrendGetKyroProfileAsync", 19, 67,
       [](IApplicationCallbacks* c) { return c->GrendGetKyroProfileAsync("a", false, nullptr); }},
  };
  for (const Gate& gate : gates) {
    data.version = gate.minimumVersion - 1;
    // A new adapter for each version, so the result does not hang on when the adapter reads that
    // field. The temporary lives until the end of the statement, which keeps the raw pointer valid
    // during the call.
    EXPECT_EQ(gate.call(Adapter(&data).Get()), gate.absent) << gate.name;
    data.version = gate.minimumVersion;
    EXPECT_EQ(gate.call(Adapter(&data).Get()), 0) << gate.name;
  }
}

TEST_F(ApplicationCallbacksTest, AsynchronousEvaluationFlagsFollowTheirVersions) {
  // At 13 the evaluation function counts, as it does from 11 on, but the enabled flag does not
  // yet, although the record holds true.
  ZorbelHostData data = FullHostData(13);
  auto atThirteen = Adapter(&data);
  EXPECT_TRUE(atThirteen->IsAsyncEvalScriptAvailable());
  EXPECT_FALSE(atThirteen->IsAsyncEvalScriptEnabled());  // the byte is read from version 14 on
  data = FullHostData(14);
  EXPECT_TRUE(Adapter(&data)->IsAsyncEvalScriptEnabled());
  // One version before the function counts, so evaluation is not even available.
  data = FullHostData(10);
  EXPECT_FALSE(Adapter(&data)->IsAsyncEvalScriptAvailable());
}

TEST_F(ApplicationCallbacksTest, RegistrationOnlyForHtmlAndMainMenuAsNull) {
  ZorbelHostData data = FullHostData(20);
  auto callbacks = Adapter(&data);
  ZorbelExtensionData other{};
  // Any type but HTML is turned away with 1, the same code as for an absent callback; the zero
  // count below proves that the host was not asked.
  other.inPlayerType = 1;
  EXPECT_EQ(callbacks->RegisterExtension("id", "Trusted", &other), 1);
  EXPECT_EQ(g_host.count, 0);
  ZorbelExtensionData html{};
  html.inPlayerType = ZorbelExtensionPlayerType_HTML;
  EXPECT_EQ(callbacks->RegisterExtension("com.x", "Trusted", &html), 1001);
  EXPECT_EQ(g_host.lastExtensionId, "com.x");

  // An empty id stands for the main menu and reaches the host as a null pointer; a real id passes
  // through unchanged.
  EXPECT_EQ(callbacks->SetMenu("", "pos", nullptr), 1002);
  EXPECT_EQ(g_host.lastExtensionId, "(null)");
  EXPECT_EQ(callbacks->SetMenu("com.y", "pos", nullptr), 1002);
  EXPECT_EQ(g_host.lastExtensionId, "com.y");
}

TEST_F(ApplicationCallbacksTest, TokenCompletionGoesToTheHostOrIsDroppedUncalled) {
  // Works as a result and as a probe: each copy of the completion holds one more share, so
  // use_count() reveals copies that were kept somewhere.
  auto called = std::make_shared<int>(0);
  ZorbelKyroTokenCompletion completion = [called](int32_t status, const char*) { *called = status; };
  ZorbelHostData data = FullHostData(19);
  EXPECT_EQ(Adapter(&data)->GrendGetKyroAccessTokenAsync("c", "s", "o", true, completion), 0);
  // The next line calls it, so the test stops here if the host never received one.
  ASSERT_TRUE(static_cast<bool>(g_host.completion));
  // The adapter was a temporary and is gone by now, so the completion must work without it.
  g_host.completion(7, "text");
  EXPECT_EQ(*called, 7);
  // Drops the host's copy, which would otherwise add to the use count checked at the end.
  g_host.completion = nullptr;

  *called = 0;
  ZorbelHostData old = FullHostData(18);
  // With version 18 the callback is absent: the code 65 is the only sign of failure, and the
  // completion is neither called nor kept. A kept copy would make the count below 3.
  EXPECT_EQ(Adapter(&old)->GrendGetKyroAccessTokenAsync("c", "s", "o", true, completion), 65);
  EXPECT_EQ(*called, 0);
  EXPECT_EQ(called.use_count(), 2);  // only this test's own copy and the one above remain
}

TEST_F(ApplicationCallbacksTest, LoggerReturnsTheInnerResultAndWritesItsLines) {
  ZorbelHostData data = FullHostData(20);
  kadrel::ZKRef<ApplicationCallbacksLogger> logger;
  // Takes the same kind of record as the plain adapter, so the expected results are those of the
  // fake host.
  ApplicationCallbacksLogger::Create(logger.Out(), &data);
  EXPECT_EQ(logger->SetWindowTitle("com.x", "Title"), 123456);
  EXPECT_TRUE(log->Has("DEBUG SetWindowTitle() callback called. extensionId: com.x; title: Title"));
  EXPECT_TRUE(log->Has("DEBUG SetWindowTitle() callback returned: ZorbelErrorCode_unknown"));
  ZorbelMenuItem item{};
  item.menuId = const_cast<char*>("1");
  item.nameUtf8 = const_cast<char*>("One");
  // The empty id selects the wording for the main menu, and the extension name in the line stays
  // blank.
  EXPECT_EQ(logger->SetMenu("", "top", &item), 1002);
  EXPECT_TRUE(
      log->Has("INFO ZorbelSetMenu() callback called for main menu. Extension : , inMenuPosition: top, Menu: "
               "[{menuId: '1',nameUtf8: 'One',extensionId: undefined}]"));
  ZorbelStateChangeData change{};
  change.change = ZorbelReskin;
  // The record sets no callback for state changes, so the adapter's fixed answer passes through
  // the logger, which writes it as an XML object.
  EXPECT_EQ(logger->RequestStateChange("com.x", change), ZorbelRequestFailed);
  EXPECT_TRUE(
      log->Has("DEBUG ZorbelRequestStateChange() callback called. Extension: com.x, objStateData.change: "
               "ZorbelReskin"));
  EXPECT_TRUE(
      log->Has("DEBUG ZorbelRequestStateChange() callback returned: <object><property "
               "id=\"status\"><string>ZorbelRequestFailed</string></property></object>"));
  EXPECT_EQ(logger->UnregisterExtension("com.x"), 1007);
  EXPECT_TRUE(log->Has("INFO ZorbelUnregisterExtension() callback returned: ZorbelErrorCode_unknown"));

  // While the log fails, calls must still reach the host and return its codes: trouble with
  // logging may not change what a caller gets.
  log->SetFailing(true);
  EXPECT_EQ(logger->SetWindowTitle("com.x", "Title"), 123456);
  EXPECT_EQ(logger->GetHostCapabilities(nullptr), 1003);
  bool staging = false;
  EXPECT_EQ(logger->GetIngestEnvironmentStage(staging), 1006);
  ZorbelExtensionData html{};
  html.inPlayerType = ZorbelExtensionPlayerType_HTML;
  EXPECT_EQ(logger->RegisterExtension("com.x", "Trusted", &html), 1001);
  log->SetFailing(false);
  // The windows reach the library through the interface; the plain adapter holds none.
  const IApplicationCallbacks* asService = logger.Get();
  EXPECT_NE(asService->SystemLibrary(), nullptr);
  EXPECT_EQ(Adapter(nullptr)->SystemLibrary(), nullptr);
  // Gives up the library while the logger itself lives on; from then on the interface reports
  // null.
  logger->ReleaseSystemLibrary();
  EXPECT_EQ(asService->SystemLibrary(), nullptr);
}

}  // namespace
