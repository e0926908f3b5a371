// The unload road as an HTML host walks it through libZorbel.so: each way an extension closes
// (its engine asks, the user closes its frame, the host unloads it, the engine dies) ends with
// its unloaded event carrying how it closed, and the engine stand-in asked to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlHost.h"

namespace {

using namespace zorbel::e2e;

constexpr char kUnloaded[] = "com.norvane.quaxo.events.ExtensionUnloaded";
constexpr char kInitContent[] = R"({"do":"call","procedure":"initContent"})";

// The closing types of the unloaded events of `id` delivered so far, in order.
std::vector<int> ClosingTypesOf(const std::string& id) {
  std::vector<int> types;
  const std::string wanted = "<Id>" + id + "</Id><ClosingType>";
  for (const DeliveredEvent& event : Host().events) {
    size_t at = event.data.find(wanted);
    if (event.type == kUnloaded && at != std::string::npos)
      types.push_back(std::atoi(event.data.c_str() + at + wanted.size()));
  }
  return types;
}

class UnloadRoadTest : public ::testing::Test {
 protected:
  UnloadRoadTest() {
    BundleSpec bundle;
    bundle.folder = "closing";
    bundle.bundleId = "com.test.closing";
    bundle.extensions = {Named(kPanel), Named(kWindow), Named(kOther)};
    bundle.extensions[1].type = "Modeless";
    host.AddBundle(bundle);
  }
  void SetUp() override {
    ASSERT_EQ(host.Setup(), 0);
    ASSERT_EQ(Zorbel().AddEventListener(kUnloaded, RecordEvent, nullptr), 0);
  }
  void TearDown() override { EXPECT_EQ(host.Terminate(), 0); }

  // The extension was unloaded once, closed as `closeType`, and its engine was asked to end:
  // its message window destroyed, then WM_QUIT.
  void ExpectUnloadedAs(const std::string& id, int closeType) {
    EXPECT_TRUE(HtmlHost::PumpUntil([&] { return !ClosingTypesOf(id).empty(); })) << id;
    EXPECT_EQ(ClosingTypesOf(id), std::vector<int>{closeType}) << id;
    EngineRecord end = host.WaitForRecord(id, EventIs("end"));
    EXPECT_EQ(end.Text("reason"), "WM_QUIT") << end.line;
    EXPECT_FALSE(host.RecordsOf(id, MessageIs(WM_DESTROY)).empty()) << id;
    // Unloaded: the host may unload it no more, and may load it again, open afresh: the
    // host's unload then reports its own close type.
    EXPECT_EQ(Zorbel().UnloadExtension(id.c_str()), ZorbelErrorCode_extensionNotFound);
    host.Script(id, {kInitContent});
    ASSERT_EQ(Zorbel().LoadExtension(id.c_str()), 0);
    EXPECT_TRUE(HtmlHost::PumpUntil([&] { return host.RecordsOf(id, CallOf("initContent")).size() == 2; }));
    ASSERT_EQ(Zorbel().UnloadExtension(id.c_str()), 0);
    EXPECT_TRUE(HtmlHost::PumpUntil([&] { return ClosingTypesOf(id).size() == 2; })) << id;
    EXPECT_EQ(ClosingTypesOf(id), (std::vector<int>{closeType, 4})) << id;
  }

  static constexpr const char* kPanel = "com.test.closing.panel";
  static constexpr const char* kWindow = "com.test.closing.window";
  static constexpr const char* kOther = "com.test.closing.other";
  HtmlHost host;
};

TEST_F(UnloadRoadTest, TheEnginesCloseRequestUnloadsWithCloseType2) {
  host.Script(kPanel, {kInitContent, R"({"do":"call","procedure":"closeExtension"})"});
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  EngineRecord close = host.WaitForRecord(kPanel, CallOf("closeExtension"));
  EXPECT_TRUE(close.json.HasMember("ok") && close.json["ok"].GetBool()) << close.line;
  ExpectUnloadedAs(kPanel, 2);
}

TEST_F(UnloadRoadTest, TheUsersCloseOfAFrameUnloadsWithCloseType1) {
  host.Script(kWindow, {kInitContent});
  ASSERT_EQ(Zorbel().LoadExtension(kWindow), 0);
  host.WaitForRecord(kWindow, CallOf("initContent"));
  // The library's own frame of the modeless window, shown with its content.
  HWND frame = FindWindowA("ZORBEL_UI_NATIVE_WINDOW_CLASS_NAME", nullptr);
  ASSERT_NE(frame, nullptr);
  DWORD process = 0;
  ASSERT_NE(GetWindowThreadProcessId(frame, &process), 0u);
  ASSERT_EQ(process, GetCurrentProcessId());
  EXPECT_TRUE(HtmlHost::PumpUntil([&] { return IsWindowVisible(frame) != FALSE; }));
  // As the window manager's close button does.
  PostMessageW(frame, WM_CLOSE, 0, 0);
  ExpectUnloadedAs(kWindow, 1);
  EXPECT_TRUE(!IsWindow(frame) || !IsWindowVisible(frame));
}

TEST_F(UnloadRoadTest, TheHostsUnloadUnloadsWithCloseType4) {
  host.Script(kPanel, {kInitContent});
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  host.WaitForRecord(kPanel, CallOf("initContent"));
  ASSERT_EQ(Zorbel().UnloadExtension(kPanel), 0);
  ExpectUnloadedAs(kPanel, 4);
}

TEST_F(UnloadRoadTest, AnEngineThatCrashesIsUnloadedWithCloseType3AndTheHostGoesOn) {
  host.Script(kPanel, {kInitContent, R"({"do":"sleep","ms":100})", R"({"do":"crash"})"});
  // The other extension answers the host's event with a request of its own once the first
  // engine is gone.
  host.Script(
      kOther,
      {kInitContent,
       R"({"do":"call","procedure":"invokeAsync","args":["addEventListener",{"type":"com.test.ping"},"7"]})",
       R"({"do":"waitText","prefix":"7&&&","timeoutMs":20000})", R"({"do":"call","procedure":"getHostEnvironment"})"});
  ASSERT_EQ(Zorbel().LoadExtension(kOther), 0);
  host.WaitForRecord(kOther, CallOf("invokeAsync"));
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  EngineRecord crash = host.WaitForRecord(kPanel, EventIs("end"));
  EXPECT_EQ(crash.Text("reason"), "crash") << crash.line;
  EXPECT_TRUE(HtmlHost::PumpUntil([&] { return !ClosingTypesOf(kPanel).empty(); }));
  EXPECT_EQ(ClosingTypesOf(kPanel), std::vector<int>{3});
  EXPECT_EQ(Zorbel().UnloadExtension(kPanel), ZorbelErrorCode_extensionNotFound);

  // The other extension still hears the host and is answered.
  ZorbelEvent ping{};
  ping.type = const_cast<char*>("com.test.ping");
  ping.scope = ZorbelEventScope_APPLICATION;
  ping.appId = const_cast<char*>("TestHost");
  ping.data = const_cast<char*>("after the crash");
  ASSERT_EQ(Zorbel().DispatchEvent(&ping), 0);
  EngineRecord text = host.WaitForRecord(kOther, TextStarting("7&&&"));
  EXPECT_NE(text.Text("payload").find("\"type\":\"com.test.ping\""), std::string::npos) << text.line;
  EXPECT_NE(text.Text("payload").find("\"data\":\"YWZ0ZXIgdGhlIGNyYXNo\""), std::string::npos) << text.line;
  EngineRecord reply = host.WaitForRecord(kOther, CallOf("getHostEnvironment"));
  EXPECT_NE(reply.Text("reply").find("\"appName\":\"TestHost\""), std::string::npos) << reply.line;
  EXPECT_TRUE(ClosingTypesOf(kOther).empty());

  // And the crashed one loads again, with an engine of its own.
  host.Script(kPanel, {kInitContent});
  const size_t starts = host.RecordsOf(kPanel, EventIs("start")).size();
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  EXPECT_TRUE(HtmlHost::PumpUntil([&] { return host.RecordsOf(kPanel, CallOf("initContent")).size() == 2; }));
  EXPECT_EQ(host.RecordsOf(kPanel, EventIs("start")).size(), starts + 1);
}

}  // namespace
