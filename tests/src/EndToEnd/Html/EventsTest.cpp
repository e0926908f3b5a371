// Events between the host and engine stand-ins: listeners an engine adds through invokeAsync,
// state changes the host reports, and identity-token results that belong to one extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlHost.h"

namespace {

using namespace zorbel::e2e;

// Runs two scripted engines, each in its own extension, against one host and checks which of them
// receives an event. Each engine first registers a listener through a JSON step, and the fixture
// holds the test back until that call is recorded. The test then causes the event itself, by
// reporting a state change or by completing a token request, and reads the texts the engines
// recorded. Both engines use the same listener id within a test, so a text can be attributed only
// by the extension it was recorded for.
constexpr char kAppOnline[] = "com.norvane.quaxo.events.AppOnline";
constexpr char kTokenResult[] = "com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus";
constexpr char kFirst[] = "com.test.events.first";
constexpr char kSecond[] = "com.test.events.second";

// Neither argument is escaped, so both must be valid inside a JSON string as they stand.
// Listen("a", "7") gives a call whose args are ["addEventListener",{"type":"a"},"7"].
std::string Listen(const char* type, const char* listenerId) {
  return std::string(R"({"do":"call","procedure":"invokeAsync","args":["addEventListener",{"type":")") + type +
         R"("},")" + listenerId + R"("]})";
}

// Each character adds six bits, and a byte leaves from the top once eight are there. For "MA==", M
// is 12 and A is 0, so bits is 768 and count 12; count drops to 4 and 768 >> 4 is 48, the
// character "0".
std::string Base64Decoded(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    size_t value = kAlphabet.find(c);
    // Any other character outside the alphabet ends it too, and the bytes decoded before it are
    // kept.
    if (value == std::string::npos) break;  // "=" ends it
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The event object of a "listener id&&&JSON" text.
rapidjson::Document Payload(const EngineRecord& text) {
  rapidjson::Document payload;
  payload.Parse(text.Text("payload").c_str());
  // Not fatal: the caller gets the document even if parsing failed, and Member then reads every
  // name from it as empty.
  EXPECT_TRUE(payload.IsObject()) << text.line;
  return payload;
}

// A missing member, one that is not a string and a parent that is not an object all give "", so a
// comparison fails where a direct RapidJSON access would assert.
std::string Member(const rapidjson::Value& object, const char* name) {
  return object.IsObject() && object.HasMember(name) && object[name].IsString() ? object[name].GetString() : "";
}

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.AddExtension(kFirst);
    host.AddExtension(kSecond);
  }
  void Load(const char* id) {
    ASSERT_EQ(Zorbel().LoadExtension(id), 0);
    // The listener call must be on record before the test causes an event, or the event could come
    // before the listener.
    host.WaitForRecord(id, CallOf("invokeAsync"));
  }
  HtmlHost host;
};

TEST_F(EventsTest, AStateChangeReachesEveryEngineThatListensWithItsOwnListenerId) {
  // Both engines use the same listener id: each still gets the event once, as its own text.
  for (const char* id : {kFirst, kSecond})
    host.Script(id, {Listen(kAppOnline, "7"), R"({"do":"waitText","prefix":"7&&&","timeoutMs":10000})"});
  ASSERT_EQ(host.Setup(), 0);
  Load(kFirst);
  Load(kSecond);

  ZorbelStateChangeData change{};
  change.change = ZorbelGoOnline;
  change.skinInfo = &host.skin.info;
  ASSERT_EQ(Zorbel().NotifyStateChange(nullptr, &change), 0);
  for (const char* id : {kFirst, kSecond}) {
    SCOPED_TRACE(id);
    EngineRecord wait = host.WaitForRecord(id, EventIs("wait"));
    EXPECT_TRUE(wait.Flag("ok")) << wait.line;
    std::vector<EngineRecord> texts = host.RecordsOf(id, TextStarting("7&&&"));
    // Fatal, because the lines below index the first text.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text("id"), "7");
    EXPECT_EQ(Member(Payload(texts[0]), "type"), kAppOnline) << texts[0].line;
  }
  EXPECT_EQ(host.Terminate(), 0);
  for (const char* id : {kFirst, kSecond}) host.WaitForRecord(id, EventIs("end"));
  // Counted again after both engines have ended, when no further text can be added, so a late
  // duplicate would show.
  for (const char* id : {kFirst, kSecond}) EXPECT_EQ(host.RecordsOf(id, TextStarting("7&&&")).size(), 1u) << id;
}

TEST_F(EventsTest, ATokenRequestReachesTheHostAndItsResultOnlyTheAskingEngine) {
  // The two adjacent raw literals join into a single step; only the comma after Listen separates
  // steps.
  host.Script(kFirst, {Listen(kTokenResult, "9"), R"({"do":"call","procedure":"grendKyroFetchAccessToken",)"
                                                  R"("args":["client-first","secret-first","openid profile",false]})"});
  host.Script(kSecond, {Listen(kTokenResult, "9")});
  ASSERT_EQ(host.Setup(), 0);
  // The engine that must hear nothing is loaded first, so its listener is already there when the
  // other asks for the token.
  Load(kSecond);
  Load(kFirst);
  EngineRecord call = host.WaitForRecord(kFirst, CallOf("grendKyroFetchAccessToken"));
  EXPECT_EQ(call.Number("long"), 0) << call.line;

  std::vector<HtmlHost::TokenRequest> requests = host.TokenRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].callback, "GrendGetKyroAccessTokenAsync");
  EXPECT_EQ(requests[0].clientId, "client-first");
  EXPECT_EQ(requests[0].scope, "openid profile");
  ASSERT_TRUE(requests[0].completion);
  // The test plays the identity service here: the result exists only from this call on.
  requests[0].completion(0, "token-of-first");

  EngineRecord text = host.WaitForRecord(kFirst, TextStarting("9&&&"));
  rapidjson::Document payload = Payload(text);
  EXPECT_EQ(Member(payload, "type"), kTokenResult) << text.line;
  EXPECT_EQ(Member(payload, "extensionId"), kFirst) << text.line;
  rapidjson::Document result;
  result.Parse(Base64Decoded(Member(payload, "data")).c_str());
  // The status is expected as a JSON string; a number 0 would read as "" and fail.
  EXPECT_EQ(Member(result, "status"), "0") << text.line;
  EXPECT_EQ(Member(result, "details"), "token-of-first") << text.line;
  // Both listeners run in one delivery: the other engine would have its text by now.
  Pump();
  EXPECT_TRUE(host.RecordsOf(kSecond, TextStarting("9&&&")).empty());
  EXPECT_EQ(host.Terminate(), 0);
  for (const char* id : {kFirst, kSecond}) host.WaitForRecord(id, EventIs("end"));
  EXPECT_TRUE(host.RecordsOf(kSecond, TextStarting("9&&&")).empty());
  EXPECT_EQ(host.RecordsOf(kFirst, TextStarting("9&&&")).size(), 1u);
}

}  // namespace
