// The load road as an HTML host walks it through libZorbel.so: registration, the package check,
// the engine stand-in started and reaching the host, the loaded event, content initialised,
// and host-supplied panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HtmlHost.h"
#include "sabro/SabroTesting.h"

namespace {

using namespace zorbel::e2e;

constexpr char kLoaded[] = "com.norvane.quaxo.events.ExtensionLoaded";
constexpr char kHello[] = "com.example.hello.panel";
constexpr char kTampered[] = "com.example.tampered.panel";
constexpr char kNotes[] = "com.example.notes.window";
constexpr char kDashboard[] = "com.example.dashboard.main";

std::vector<std::string> RegisteredIds() {
  std::vector<std::string> ids;
  for (const Registration& registration : Host().registrations) ids.push_back(registration.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

int LoadedEventsOf(const std::string& id) {
  int count = 0;
  for (const DeliveredEvent& event : Host().events)
    if (event.type == kLoaded && (event.extensionId == id || event.data.find(id) != std::string::npos)) ++count;
  return count;
}

// The sample host's extensions, signed by the build's demo signer, as the sample host sees them.
class LoadRoadTest : public ::testing::Test {
 protected:
  LoadRoadTest() : host("SampleHost", "1.0.0") { host.AddSignedExamples(); }
  HtmlHost host;
};

TEST_F(LoadRoadTest, SignedSampleExtensionsLoadAndEveryOtherPackageIsRefused) {
  // Signed by the demo signer and then not: the built-in vendor list is empty, so where the
  // bundle lies exempts it from nothing.
  BundleSpec unsigned_;
  unsigned_.folder = "unsigned-panel";
  unsigned_.bundleId = "com.example.unsigned";
  unsigned_.hostName = "SampleHost";
  unsigned_.extensions.push_back(Named("com.example.unsigned.panel"));
  host.AddBundle(unsigned_, false);
  host.Script(kHello, {R"({"do":"call","procedure":"initContent"})"});
  SetLogLevelPreference(1);
  ASSERT_EQ(host.Setup(), 0);
  ASSERT_EQ(Zorbel().AddEventListener(kLoaded, RecordEvent, nullptr), 0);

  // The bundle for another host only is not registered.
  EXPECT_EQ(RegisteredIds(), (std::vector<std::string>{"com.example.dashboard.main", "com.example.dashboard.settings",
                                                       kHello, kNotes, kTampered, "com.example.unsigned.panel"}));

  const struct {
    const char* id;
    int32_t windowType;
    const char* menu;
  } registered[] = {
      {"com.example.dashboard.main", ZorbelWindowType_Dashboard, "Sample Dashboard"},
      {"com.example.dashboard.settings", ZorbelWindowType_ModalDialog, ""},
      {kHello, ZorbelWindowType_Panel, "Hello Panel"},
      {kNotes, ZorbelWindowType_Modeless, "Notes"},
  };
  for (const auto& row : registered) {
    for (const Registration& registration : Host().registrations) {
      if (registration.id != row.id) continue;
      EXPECT_EQ(registration.windowType, row.windowType) << row.id;
      EXPECT_EQ(registration.menuName, row.menu) << row.id;
    }
  }

  for (const char* refused : {kTampered, "com.example.unsigned.panel"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(Zorbel().LoadExtension(refused), ZorbelErrorCode_invalidSignature);
    EXPECT_NE(host.Log().find(std::string("ERROR Signature verification failed for extension ") + refused),
              std::string::npos)
        << host.Log();
  }

  ASSERT_EQ(Zorbel().LoadExtension(kHello), 0);
  EngineRecord start = host.WaitForRecord(kHello, EventIs("start"));
  EXPECT_EQ(start.Number("count"), 16) << start.line;
  EXPECT_EQ(host.EngineField(kHello, 3).size(), 36u) << start.line;  // the instance uid
  const std::string bundle = host.extensions + "/hello-panel";
  const struct {
    int field;
    std::string expected;
  } fields[] = {
      {2, bundle + "/html/index.html"},
      {4, std::to_string(GetCurrentProcessId())},
      {5, "SampleHost"},
      {6, "1.0.0"},
      {7, kHello},
      {8, "1"},  // the LogLevel preference set above
      {9, bundle},
      {10, "ZorbelTestHtmlHostWindow"},  // the class of the host's main window
      {11, std::to_string(ZorbelWindowType_Panel)},
      {12, "e30="},        // no engine parameters: "{}"
      {13, "en_US"},       // the user-interface locale
      {14, "4280824380"},  // the skin's panel colour 40,50,60 with alpha 255, as 0xAARRGGBB
      {15, "0"},           // the host checks packages, not the engine
      {16, "0"},           // production, not staging
  };
  for (const auto& row : fields) EXPECT_EQ(host.EngineField(kHello, row.field), row.expected) << row.field;
  // The engine reached the host's endpoint, named after the host's pid.
  EngineRecord call = host.WaitForRecord(kHello, CallOf("initContent"));
  EXPECT_EQ(call.Number("status"), 0) << call.line;
  EXPECT_TRUE(call.Flag("ok")) << call.line;
  EXPECT_TRUE(HtmlHost::PumpUntil([] { return LoadedEventsOf(kHello) == 1; })) << Host().events.size();
  EXPECT_EQ(HtmlHost::CallsOf("NotifyPanelResult"), (std::vector<std::vector<std::string>>{{kHello, "true"}}));

  // The refused packages started no engine and were never reported loaded.
  Pump();
  for (const char* refused : {kTampered, "com.example.unsigned.panel"}) {
    EXPECT_TRUE(host.Records(refused).empty()) << refused;
    EXPECT_EQ(LoadedEventsOf(refused), 0) << refused;
  }
  EXPECT_EQ(host.Records("unnamed").size(), 0u);
  EXPECT_EQ(host.Terminate(), 0);
}

TEST_F(LoadRoadTest, InitContentShowsAnAutoVisiblePanelAndTellsItsEngineTheSizeSettled) {
  // A moment first, so that the panel is seen before its content is there.
  host.Script(kHello, {R"({"do":"sleep","ms":200})", R"({"do":"call","procedure":"initContent"})"});
  // A frame of the library's own and a dashboard: no 3025 follows their content.
  for (const char* id : {kNotes, kDashboard}) {
    host.Script(id, {R"({"do":"call","procedure":"initContent"})", R"({"do":"sleep","ms":300})",
                     R"({"do":"call","procedure":"getHostEnvironment"})"});
  }
  ASSERT_EQ(host.Setup(), 0);
  ASSERT_EQ(Zorbel().LoadExtension(kHello), 0);
  ASSERT_EQ(HtmlHost::CallsOf("GetPanel").size(), 1u);
  EXPECT_EQ(HtmlHost::CallsOf("GetPanel")[0], (std::vector<std::string>{kHello, "palette"}));
  HWND panel = host.panels[kHello];
  ASSERT_NE(panel, nullptr);
  // Nothing is shown before the engine's content is there.
  EXPECT_FALSE(IsWindowVisible(panel));
  EXPECT_EQ(GetWindow(panel, GW_CHILD), nullptr);

  host.WaitForRecord(kHello, CallOf("initContent"));
  host.WaitForRecord(kHello, MessageIs(3025));
  EXPECT_TRUE(IsWindowVisible(panel));
  SABROTestPaletteState palette{};
  ASSERT_TRUE(SABROTestGetPaletteState(panel, &palette));
  EXPECT_TRUE(palette.visible);
  HWND content = GetWindow(panel, GW_CHILD);
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(IsWindowVisible(content));

  ASSERT_EQ(Zorbel().LoadExtension(kNotes), 0);
  host.WaitForRecord(kNotes, CallOf("getHostEnvironment"));
  EXPECT_TRUE(host.RecordsOf(kNotes, MessageIs(3025)).empty());

  // A dashboard lives in a plain window of the host; its content is attached there and shown
  // (a manifest without AutoVisible means auto-visible).
  ASSERT_EQ(Zorbel().LoadExtension(kDashboard), 0);
  EXPECT_EQ(HtmlHost::CallsOf("GetPanel").back(), (std::vector<std::string>{kDashboard, "window"}));
  host.WaitForRecord(kDashboard, CallOf("getHostEnvironment"));
  HWND dashboard = host.panels[kDashboard];
  ASSERT_NE(dashboard, nullptr);
  EXPECT_TRUE(IsWindowVisible(dashboard));
  HWND dashboardContent = GetWindow(dashboard, GW_CHILD);
  ASSERT_NE(dashboardContent, nullptr);
  EXPECT_TRUE(IsWindowVisible(dashboardContent));
  EXPECT_TRUE(host.RecordsOf(kDashboard, MessageIs(3025)).empty());
  EXPECT_EQ(host.Terminate(), 0);
}

TEST(HostPanelLoadTest, AHostPanelLoadsUncheckedAndTheListStaysWhileItIsLoaded) {
  HtmlHost host;
  auto setList = reinterpret_cast<decltype(&::ZorbelSetHtmlPanelList)>(FindExport("ZorbelSetHtmlPanelList"));
  ASSERT_NE(setList, nullptr);
  // The host's own page, in no package: nothing there could be checked.
  std::string page = zorbel::test::MakeTestFolder("host-panels") + "/tool.html";
  zorbel::test::WriteTextFile(page, "<html></html>\n");
  ZorbelHtmlPanel panel{};
  panel.data.windowType = ZorbelWindowType_Panel;
  panel.data.mainUTF8Path = page.data();
  panel.data.extensionId = const_cast<char*>("tool");
  panel.data.menuName = const_cast<char*>("Tool");
  const char* id = "htmlpanel-tool-0";
  host.Script(id, {R"({"do":"call","procedure":"initContent"})"});
  ASSERT_EQ(host.Setup(), 0);
  ASSERT_EQ(setList(nullptr, &panel), 0);
  ASSERT_FALSE(Host().registrations.empty());
  ASSERT_EQ(Host().registrations.back().id, id);

  ASSERT_EQ(Zorbel().LoadExtension(id), 0);
  EngineRecord call = host.WaitForRecord(id, CallOf("initContent"));
  EXPECT_EQ(call.Number("status"), 0) << call.line;
  EXPECT_EQ(setList(nullptr, &panel), ZorbelErrorCode_needToClosePreviousHtmlPanels);
  EXPECT_EQ(Host().registrations.back().id, id);
  EXPECT_TRUE(Host().unregistered.empty());

  ASSERT_EQ(Zorbel().UnloadExtension(id), 0);
  host.WaitForRecord(id, EventIs("end"));
  EXPECT_EQ(setList(nullptr, &panel), 0);
  EXPECT_EQ(Host().unregistered, std::vector<std::string>{id});
  EXPECT_EQ(host.Terminate(), 0);
}

}  // namespace
