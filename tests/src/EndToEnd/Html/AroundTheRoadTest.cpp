// What an engine's requests reach beyond the host's callbacks, through libZorbel.so: the proxy
// credentials of the desktop service on the bus (its stand-in), the system's URL opener (the
// layer's probe standing in for xdg-open), and the usage-logging client (its stand-in, found
// beside this program).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HtmlHost.h"
#include "src/Services/Torvex/DesktopServiceStandIn.h"
#include "src/Services/Vistrel/PelmoraCopy.h"
#include "torvex/TorvexTesting.h"

namespace {

using namespace zorbel::e2e;
namespace bus = norvane::torvex::api5::test;

constexpr char kInitContent[] = R"({"do":"call","procedure":"initContent"})";
constexpr char kPanel[] = "com.test.around.panel";

class AroundTheRoadTest : public ::testing::Test {
 protected:
  AroundTheRoadTest() {
    BundleSpec bundle;
    bundle.folder = "around";
    bundle.bundleId = "com.test.around";
    bundle.extensions = {Named(kPanel)};
    bundle.extensions[0].menu = "Around";
    host.AddBundle(bundle);
  }
  void TearDown() override { EXPECT_EQ(host.Terminate(), 0); }

  HtmlHost host;
};

TEST_F(AroundTheRoadTest, TheProxyCredentialsComeFromTheDesktopServiceOnTheBus) {
  zorbel::test::DesktopServiceAnswersProxySettings(
      "<proxyuser>ann</proxyuser><proxypassword>s3cret&amp;more</proxypassword>");
  host.Script(kPanel, {kInitContent, R"({"do":"call","procedure":"invokeSync","args":["getProxyCredentials",""]})"});

  // The set-up asks the desktop service; its answer is taken in on the host thread.
  ASSERT_EQ(host.Setup(), 0);
  ASSERT_TRUE(HtmlHost::PumpUntil([] { return !bus::SentMessages().empty(); }));
  ASSERT_TRUE(bus::WaitForDeliveries(5000));
  Pump();

  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  EngineRecord call = host.WaitForRecord(kPanel, CallOf("invokeSync"));
  EXPECT_EQ(call.Text("reply"),
            "<proxyCredentials><result>true</result><username>ann</username><password>s3cret&amp;more</password>"
            "</proxyCredentials>")
      << call.line;
  // The password reaches the engine and nothing else: not the library's log.
  EXPECT_EQ(LibraryLog().find("s3cret"), std::string::npos);
  EXPECT_EQ(host.Terminate(), 0);
  bus::ResetBus();
  bus::ResetController();
}

TEST_F(AroundTheRoadTest, AnEnginesUrlOpensInTheDefaultBrowser) {
  // The probe, under the name xdg-open on the layer's PATH, writes what it was given to $OPENED.
  const std::string bin = zorbel::test::MakeTestFolder("bin");
  std::filesystem::create_symlink(WIN32POSIX_PROBE, bin + "/xdg-open");
  ASSERT_TRUE(SetEnvironmentVariableA("PATH", (bin + ":/usr/bin:/bin").c_str()));
  const std::string opened = zorbel::test::MakeTestFolder("opened") + "/url";
  ASSERT_TRUE(SetEnvironmentVariableA("OPENED", opened.c_str()));
  const std::string url = "https://example.com/help?topic=a b&lang=en";
  host.Script(kPanel, {kInitContent, R"({"do":"call","procedure":"openURLInDefaultBrowser","args":[")" + url + "\"]}"});
  ASSERT_EQ(host.Setup(), 0);
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  EngineRecord call = host.WaitForRecord(kPanel, CallOf("openURLInDefaultBrowser"));
  EXPECT_TRUE(call.json["ok"].GetBool()) << call.line;
  // The opener is started from the host's loop; it gets the address as its one argument.
  ASSERT_TRUE(HtmlHost::PumpUntil([&] { return std::filesystem::exists(opened); }));
  std::vector<std::string> lines;
  std::istringstream text(zorbel::test::ReadTextFile(opened));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(lines[2], url);
}

TEST_F(AroundTheRoadTest, ALoadIsLoggedAsExtensionInfoOnceTheUserOptedIn) {
  zorbel::test::PelmoraCopy pelmora(zorbel::test::ProgramFolder() / "libPelmora.so");
  ASSERT_TRUE(pelmora.Loaded());
  host.host.record.usageSessionHandle = pelmora.StartSession();
  host.Script(kPanel, {kInitContent});
  ASSERT_EQ(host.Setup(), 0);

  // Not opted in: nothing of the load is logged.
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  host.WaitForRecord(kPanel, CallOf("initContent"));
  EXPECT_TRUE(pelmora.Records().empty());
  ASSERT_EQ(Zorbel().UnloadExtension(kPanel), 0);
  host.WaitForRecord(kPanel, EventIs("end"));

  // The state is asked at each load.
  pelmora.setOptIn(1);
  ASSERT_EQ(Zorbel().LoadExtension(kPanel), 0);
  EXPECT_TRUE(HtmlHost::PumpUntil([&] { return host.RecordsOf(kPanel, CallOf("initContent")).size() == 2; }));
  const std::vector<std::string> records = pelmora.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], "group Lumaro Extension ExtensionInfo");
  std::vector<std::string> values;
  for (size_t i = 1; i < records.size(); ++i) {
    const std::string prefix = "value 1 ";
    ASSERT_EQ(records[i].rfind(prefix, 0), 0u) << records[i];
    values.push_back(records[i].substr(prefix.size()));
  }
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 4),
            (std::vector<std::string>{std::string("id ") + kPanel, "name Around", "type HTML", "windowType Panel"}));
  EXPECT_EQ(values[4].rfind("loadingTime ", 0), 0u) << values[4];
  EXPECT_EQ(std::vector<std::string>(values.begin() + 5, values.end()),
            (std::vector<std::string>{"nodejsEnabled 0", "mixedContext 0"}));
  EXPECT_EQ(host.Terminate(), 0);
  EXPECT_EQ(pelmora.outstandingSessionInfos(), 0u);
}

}  // namespace
