// One request on its whole road: the engine stand-in calls the host's endpoint, the host thread
// answers, the reply travels back.
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "HtmlHost.h"

namespace {

using namespace zorbel::e2e;

// Compares the environment an engine receives with a JSON text written by hand from the host data
// and skin that the test sets. The engine's script makes three calls, and the test pumps until all
// three are recorded before it reads any of them. The first reply is compared member by member,
// the second call carries a foreign uid and must get null, and the third must repeat the first
// reply exactly. The colour helper builds the skin's input, while the JSON printer here serves
// only the failure messages.
std::string JsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The channels run from 0 to 255, as the expected JSON shows, not from 0 to 1.
ZorbelColor Rgb(float red, float green, float blue, float alpha, int32_t antialias = 0) {
  ZorbelColor color{};
  color.type = ZorbelColorType_RGB;
  color.antialiasLevel = static_cast<ZorbelAntialiasLevel>(antialias);
  color.value.rgb = {red, green, blue, alpha};
  return color;
}

TEST(RequestTest, GetHostEnvironmentAnswersTheHostsEnvironmentAndAnUnknownUidNothing) {
  HtmlHost host;
  const char* id = "com.test.request.panel";
  host.AddExtension(id);
  // Every member of the skin set, so that the whole object is compared.
  char family[] = "Sans";
  // The skin stores the addresses of these local colours, so they must stay alive until the host
  // is terminated. Each colour has its own numbers, and only this one has an antialias level other
  // than 0, so a mixed-up field shows in the comparison.
  ZorbelColor appBar = Rgb(10, 20, 30, 255, 2);
  ZorbelColor appBarSrgb = Rgb(11, 21, 31, 255);
  ZorbelColor panelSrgb = Rgb(41, 51, 61, 128);
  ZorbelColor highlight = Rgb(70, 80, 90, 255);
  host.skin.info.baseFontFamily = family;
  host.skin.info.appBarBackgroundColor = &appBar;
  host.skin.info.appBarBackgroundColorSRGB = &appBarSrgb;
  host.skin.info.panelBackgroundColorSRGB = &panelSrgb;
  host.skin.info.systemHighlightColor = &highlight;
  host.host.record.hasSystemHighlightColor = true;
  // Differs from the application locale en_US, so that swapping the two locales would fail.
  host.host.record.userInterfaceLocale = const_cast<char*>("fr_FR");
  host.Script(id, {
                      R"({"do":"call","procedure":"getHostEnvironment"})",
                      R"({"do":"call","procedure":"getHostEnvironment","uid":"6f1c2d3e-4a5b-4c6d-8e7f-001122334455"})",
                      R"({"do":"call","procedure":"getHostEnvironment"})",
                  });
  ASSERT_EQ(host.Setup(1), 0);
  ASSERT_EQ(Zorbel().LoadExtension(id), 0);
  // Records are read by index below, so all three calls must be there first.
  ASSERT_TRUE(HtmlHost::PumpUntil([&] { return host.RecordsOf(id, CallOf("getHostEnvironment")).size() == 3; }));
  std::vector<EngineRecord> calls = host.RecordsOf(id, CallOf("getHostEnvironment"));

  // Written from the host data and skin above, offline.
  rapidjson::Document expected;
  expected.Parse(R"({"appName":"TestHost","appVersion":"2.0.0","appLocale":"en_US","appUILocale":"fr_FR",
    "appId":"TestHost","isAppOnline":false,"appSkinInfo":{"baseFontFamily":"Sans","baseFontSize":12,
    "appBarBackgroundColor":{"type":1,"antialiasLevel":2,"color":{"red":10,"green":20,"blue":30,"alpha":255}},
    "panelBackgroundColor":{"type":1,"antialiasLevel":0,"color":{"red":40,"green":50,"blue":60,"alpha":255}},
    "appBarBackgroundColorSRGB":{"type":1,"antialiasLevel":0,"color":{"red":11,"green":21,"blue":31,"alpha":255}},
    "panelBackgroundColorSRGB":{"type":1,"antialiasLevel":0,"color":{"red":41,"green":51,"blue":61,"alpha":128}},
    "systemHighlightColor":{"red":70,"green":80,"blue":90,"alpha":255}}})");
  // Guards the literal above: a typing error in it must fail here, not leave the loop without
  // members to compare.
  ASSERT_FALSE(expected.HasParseError());
  ASSERT_TRUE(calls[0].Member("reply") != nullptr && calls[0].Member("reply")->IsString()) << calls[0].line;
  rapidjson::Document reply;
  reply.Parse(calls[0].Text("reply").c_str());
  ASSERT_TRUE(reply.IsObject()) << calls[0].line;
  // Equal counts together with the lookup of each expected name rule out extra members; their
  // order does not matter.
  EXPECT_EQ(reply.MemberCount(), expected.MemberCount()) << JsonText(reply);
  for (const auto& member : expected.GetObject()) {
    const char* name = member.name.GetString();
    ASSERT_TRUE(reply.HasMember(name)) << name << " missing: " << JsonText(reply);
    if (!member.value.IsObject()) {
      // RapidJSON compares numbers by value, so a channel written as 10.0 still equals 10.
      EXPECT_TRUE(reply[name] == member.value) << name << ": " << JsonText(reply[name]);
      continue;
    }
    EXPECT_EQ(reply[name].MemberCount(), member.value.MemberCount()) << name << ": " << JsonText(reply[name]);
    // The skin object is opened one level so that a failure names the member. Each colour inside
    // it is then compared as a whole, nested objects included.
    for (const auto& inner : member.value.GetObject()) {
      const char* innerName = inner.name.GetString();
      EXPECT_TRUE(reply[name].HasMember(innerName) && reply[name][innerName] == inner.value)
          << name << "." << innerName << ": " << JsonText(reply[name]);
    }
  }

  // A uid the host never gave out gets no reply, and the server goes on serving the engine.
  EXPECT_TRUE(calls[1].Flag("ok")) << calls[1].line;
  // A null pointer means that the record has no reply member at all, whereas the next line wants
  // the member present with the JSON value null.
  ASSERT_NE(calls[1].Member("reply"), nullptr) << calls[1].line;
  EXPECT_TRUE(calls[1].Member("reply")->IsNull()) << calls[1].line;
  ASSERT_TRUE(calls[2].Member("reply") != nullptr && calls[2].Member("reply")->IsString()) << calls[2].line;
  // Compared as text, so even the member order must match the first reply.
  EXPECT_EQ(calls[2].Text("reply"), calls[0].Text("reply"));
  EXPECT_EQ(host.Terminate(), 0);
}

}  // namespace
