/*
 * Feeds events and bus messages to the engine forwarders and compares the exact text that fake
 * extensions receive. A listener record joins an extension, a subscription id and a type; a
 * forwarder takes the record as its context and sends the id, "&&&" and a JSON object to that
 * extension. The fixture's tests call the forwarders and the global listener registry directly,
 * and the registry is emptied after each of them. The last test sends an event through a set-up
 * library and takes down its own subscription.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Event/EventScope.h"
#include "Services/UI/HTML/Engine/EngineForwarders.h"
#include "Services/UI/HTML/Engine/HtmlEventListenerRegistry.h"
#include "Services/UI/HTML/Engine/SendTextToEngine.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/MessagePump.h"
#include "tests/src/RecordingHost.h"
#include "tests/src/Services/UI/HTML/Engine/FakeHtmlExtension.h"

namespace {

using quaxo::services::torvex::TorvexMessageRecord;
using quaxo::services::ui::html::EngineEventForwarder;
using quaxo::services::ui::html::EngineEventTypeNumber;
using quaxo::services::ui::html::EngineListenerRecord;
using quaxo::services::ui::html::HtmlEventListenerRegistry;
using quaxo::services::ui::html::SendTextToEngine;
using quaxo::services::ui::html::TorvexMessageForwarder;
using zorbel::test::FakeHtmlExtension;

// The casts are needed because the event's fields are non-const pointers. They are borrowed, so
// the texts passed in must outlive the event.
ZorbelEvent Event(const char* type, int32_t scope, const char* appId, const char* extensionId, const char* data) {
  return ZorbelEvent{const_cast<char*>(type), scope, const_cast<char*>(appId), const_cast<char*>(extensionId),
                     const_cast<char*>(data)};
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

class EngineForwardersTest : public ::testing::Test {
 protected:
  EngineForwardersTest()
      : alpha(new FakeHtmlExtension("com.test.alpha")), beta(new FakeHtmlExtension("com.test.beta")) {}
  // The registry is global, so entries left here would be seen by the next test. Dropping entry 0
  // moves the count down until it reaches zero, and this happens before alpha and beta give up
  // their references.
  ~EngineForwardersTest() override {
    while (HtmlEventListenerRegistry::Count() > 0) HtmlEventListenerRegistry::Drop(HtmlEventListenerRegistry::At(0));
  }

  // The record's fields go in the order extension, id, type, unlike the parameters. After a
  // successful Add the record is the registry's and is disposed of through Drop, so callers must
  // not delete the returned pointer. EXPECT is used because an ASSERT cannot leave a function that
  // returns a value.
  EngineListenerRecord* Listen(FakeHtmlExtension* extension, const std::string& type, const std::string& id) {
    auto* record = new EngineListenerRecord{extension, id, type};
    EXPECT_TRUE(HtmlEventListenerRegistry::Add(record));
    return record;
  }

  kadrel::ZKRef<FakeHtmlExtension> alpha;
  kadrel::ZKRef<FakeHtmlExtension> beta;
};

TEST_F(EngineForwardersTest, PlainEventTexts) {
  // Kept in a local because the event in the table stores only a pointer to its characters.
  const std::string sixty(60, 'x');
  // Data is sent as Base64, so "abc" becomes "YWJj". Sixty bytes make 20 groups of four
  // characters, 80 in all; the line breaks after 72, which is 18 groups, and 2 groups follow. In
  // the raw strings the break is the JSON escape for CR LF, not the two bytes themselves.
  struct Case {
    const char* name;
    ZorbelEvent event;
    std::string expected;
  } cases[] = {
      {"an application event", Event("com.norvane.quaxo.events.AppOnline", 1, "XYZ", "", "abc"),
       R"(7&&&{"extensionId":"","data":"YWJj","appId":"XYZ","type":"com.norvane.quaxo.events.AppOnline","scope":"APPLICATION"})"},
      {"empty data", Event("com.norvane.quaxo.events.AppOnline", 1, "XYZ", "", ""),
       R"(7&&&{"extensionId":"","data":"","appId":"XYZ","type":"com.norvane.quaxo.events.AppOnline","scope":"APPLICATION"})"},
      {"60 bytes of data wrap after 72 characters",
       Event("com.norvane.quaxo.events.ThemeColorChanged", 1, "XYZ", "e", sixty.c_str()),
       std::string(R"(7&&&{"extensionId":"e","data":")") + Repeat("eHh4", 18) + R"(\r\n)" + Repeat("eHh4", 2) +
           R"(","appId":"XYZ","type":"com.norvane.quaxo.events.ThemeColorChanged","scope":"APPLICATION"})"},
      {"a type outside the table", Event("com.test.Custom", 1, "A", "B", "hi"),
       R"(7&&&{"extensionId":"B","data":"aGk=","appId":"A","type":"com.test.Custom","scope":"APPLICATION"})"},
  };
  // The record's type matches none of the events. The text takes its type from the event and only
  // the leading id from the record.
  EngineListenerRecord* record = Listen(alpha.Get(), "any", "7");
  for (Case& test : cases) {
    SCOPED_TRACE(test.name);
    alpha->texts.clear();
    EngineEventForwarder(&test.event, record);
    ASSERT_EQ(alpha->texts.size(), 1u);
    EXPECT_EQ(alpha->texts[0], test.expected);
  }
}

TEST_F(EngineForwardersTest, OwnExtensionEventsReachOnlyTheirExtension) {
  const char* ownOnly[] = {"com.norvane.quaxo.events.WindowVisibilityChanged",
                           "com.norvane.quaxo.events.flyoutMenuClicked", "com.norvane.quaxo.events.flyoutMenuOpened",
                           "com.norvane.quaxo.events.flyoutMenuClosed"};
  for (const char* type : ownOnly) {
    SCOPED_TRACE(type);
    alpha->texts.clear();
    beta->texts.clear();
    // Both extensions subscribe with the same type and id, so only the extension id in the event
    // can tell them apart.
    EngineListenerRecord* forAlpha = Listen(alpha.Get(), type, "1");
    EngineListenerRecord* forBeta = Listen(beta.Get(), type, "1");
    ZorbelEvent event = Event(type, 1, "QUAXO", "com.test.alpha", "true");
    EngineEventForwarder(&event, forAlpha);
    EngineEventForwarder(&event, forBeta);
    ASSERT_EQ(alpha->texts.size(), 1u);
    // The event's data "true" is Base64 coded here as well.
    EXPECT_EQ(alpha->texts[0],
              std::string(R"(1&&&{"extensionId":"com.test.alpha","data":"dHJ1ZQ==","appId":"QUAXO","type":")") + type +
                  R"(","scope":"APPLICATION"})");
    EXPECT_TRUE(beta->texts.empty());
  }
}

TEST_F(EngineForwardersTest, IdentityEventTexts) {
  // Base64 texts from Python's base64 module.
  const std::string statusData =
      "<data><status>0</status><details>b2s=</details><extensionId>com.test.alpha</extensionId></data>";
  // The status and the details are read out of the XML, the details are decoded from "b2s=" to
  // "ok", and a small JSON object of both is Base64 coded again. FetchAccessToken is the exception
  // and carries the details alone. A missing element counts as empty text, and so does the whole
  // content when the data cannot be parsed.
  struct Case {
    const char* type;
    std::string data;
    std::string innerBase64;
  } cases[] = {
      // {"status":"0","details":"ok"}
      {"com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus", statusData,
       "eyJzdGF0dXMiOiIwIiwiZGV0YWlscyI6Im9rIn0="},
      // the details themselves
      {"com.norvane.quaxo.events.internal.kyro.FetchAccessToken", statusData, "b2s="},
      {"com.norvane.quaxo.events.internal.kyro.LogoutUser", statusData, "eyJzdGF0dXMiOiIwIiwiZGV0YWlscyI6Im9rIn0="},
      // {"status":"2","details":""}
      {"com.norvane.quaxo.events.internal.kyro.SSOStatus", "<data><status>2</status></data>",
       "eyJzdGF0dXMiOiIyIiwiZGV0YWlscyI6IiJ9"},
      // Not XML at all: {"status":"","details":""}, and the host thread goes on.
      {"com.norvane.quaxo.events.internal.kyro.SSOStatus", "status=0 <details", "eyJzdGF0dXMiOiIiLCJkZXRhaWxzIjoiIn0="},
      {"com.norvane.quaxo.events.internal.kyro.FetchAccessToken", "<unclosed>", ""},
  };
  EngineListenerRecord* record = Listen(alpha.Get(), "any", "k");
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.type) + " " + test.data);
    alpha->texts.clear();
    ZorbelEvent event = Event(test.type, 1, "QUAXO", "com.test.alpha", test.data.c_str());
    EngineEventForwarder(&event, record);
    ASSERT_EQ(alpha->texts.size(), 1u);
    // Unlike in the plain event texts, the scope is written as a number here, not as a quoted
    // name.
    EXPECT_EQ(alpha->texts[0], std::string(R"(k&&&{"extensionId":"com.test.alpha","data":")") + test.innerBase64 +
                                   R"(","appId":"QUAXO","type":")" + test.type + R"(","scope":1})");
  }
}

TEST_F(EngineForwardersTest, TokenResultReachesOnlyTheExtensionThatAskedForIt) {
  const char* type = "com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus";
  EngineListenerRecord* forAlpha = Listen(alpha.Get(), type, "t");
  EngineListenerRecord* forBeta = Listen(beta.Get(), type, "t");
  // The event and its XML both name alpha, so beta gets nothing although its subscription has the
  // same type and id.
  const std::string data =
      "<data><status>0</status><details>c2VjcmV0LXRva2Vu</details><extensionId>com.test.alpha</extensionId></data>";
  ZorbelEvent event = Event(type, 1, "QUAXO", "com.test.alpha", data.c_str());
  EngineEventForwarder(&event, forAlpha);
  EngineEventForwarder(&event, forBeta);
  EXPECT_EQ(alpha->texts.size(), 1u);
  EXPECT_TRUE(beta->texts.empty());

  // The other identity events, which the library never dispatches itself, reach every listener.
  const char* shared = "com.norvane.quaxo.events.internal.kyro.SSOStatus";
  ZorbelEvent status = Event(shared, 1, "QUAXO", "com.test.alpha", "<data><status>1</status></data>");
  // The event names alpha but is forwarded for beta, which shows that this type is not filtered by
  // extension.
  EngineEventForwarder(&status, Listen(beta.Get(), shared, "s"));
  EXPECT_EQ(beta->texts.size(), 1u);
}

TEST_F(EngineForwardersTest, NothingIsSentForTheRelayedStatusOrAnIncompleteRecord) {
  EngineListenerRecord* record = Listen(alpha.Get(), "any", "1");
  // The record is complete and the event names its extension, so the type alone keeps it from
  // being sent.
  ZorbelEvent relayed = Event("torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus", 1, "A", "com.test.alpha", "x");
  EngineEventForwarder(&relayed, record);

  // These records live on the stack and never enter the registry, since the forwarders use
  // whatever record they are handed. The first lacks an id but points to alpha, so a text sent by
  // mistake would show up in the final check.
  EngineListenerRecord noId{alpha.Get(), "", "any"};
  EngineListenerRecord noExtension{nullptr, "1", "any"};
  ZorbelEvent event = Event("com.norvane.quaxo.events.AppOnline", 1, "A", "", "x");
  EngineEventForwarder(&event, &noId);
  EngineEventForwarder(&event, &noExtension);
  EngineEventForwarder(&event, nullptr);
  TorvexMessageRecord message{"torvex.SuiteMessage.x", 0, "app", "1.0", "hi"};
  TorvexMessageForwarder(&message, &noId);
  TorvexMessageForwarder(&message, nullptr);
  EXPECT_TRUE(alpha->texts.empty());
}

TEST_F(EngineForwardersTest, UnnamedScopeRaisesAndSendsNothing) {
  EngineListenerRecord* record = Listen(alpha.Get(), "any", "1");
  // Scope 2 has no name for the JSON text. The exception has to come before anything is sent, so
  // the extension does not receive part of a message.
  ZorbelEvent event = Event("com.norvane.quaxo.events.AppOnline", 2, "A", "", "x");
  EXPECT_THROW(EngineEventForwarder(&event, record), quaxo::event::EventScopeException);
  EXPECT_TRUE(alpha->texts.empty());
  // The identity object writes the scope as a number and is not affected.
  ZorbelEvent identity = Event("com.norvane.quaxo.events.internal.kyro.SSOStatus", 2, "A", "", "<data/>");
  // The data has neither a status nor details, which does not keep the text from being sent.
  EngineEventForwarder(&identity, record);
  ASSERT_EQ(alpha->texts.size(), 1u);
  EXPECT_NE(alpha->texts[0].find(R"("scope":2})"), std::string::npos);
}

TEST_F(EngineForwardersTest, BusMessageText) {
  EngineListenerRecord* record = Listen(alpha.Get(), "torvex.SuiteMessage.com.test.Ping", "9");
  // The bus scope and the bytes after a zero are not sent.
  TorvexMessageRecord message{"torvex.SuiteMessage.com.test.Ping", 5, "sender", "2.1", std::string("hi\0more", 7)};
  // The string's length of 7 includes the zero and "more", but only "hi" is coded, as "aGk=". The
  // scope 5 is replaced by the fixed text "GLOBAL".
  TorvexMessageForwarder(&message, record);
  ASSERT_EQ(alpha->texts.size(), 1u);
  EXPECT_EQ(alpha->texts[0],
            R"(9&&&{"appVersion":"2.1","data":"<data><payload>aGk=</payload></data>","appId":"sender",)"
            R"("type":"torvex.SuiteMessage.com.test.Ping","scope":"GLOBAL"})");
}

TEST_F(EngineForwardersTest, WithoutAContentViewNothingIsSentAndNothingFails) {
  EngineListenerRecord* record = Listen(alpha.Get(), "any", "1");
  // The subscription stays registered while its extension loses the view, so the forwarder has to
  // cope with a record that has no place to send to.
  alpha->DestroyContentView();
  ZorbelEvent event = Event("com.norvane.quaxo.events.AppOnline", 1, "A", "", "x");
  EngineEventForwarder(&event, record);
  // 0 is the answer both for an extension without a view and for a null extension.
  EXPECT_EQ(SendTextToEngine(alpha.Get(), std::string("1&&&x")), 0);
  EXPECT_EQ(SendTextToEngine(nullptr, std::string("1&&&x")), 0);
  EXPECT_TRUE(alpha->texts.empty());
}

// The lookup compares the whole text: a small letter or a trailing space gives 0. The same 0
// answers null, so it can stand for "not in the table" next to numbers such as 1 for the Login
// type.
TEST_F(EngineForwardersTest, EventTypeTableNumbersByExactText) {
  EXPECT_EQ(EngineEventTypeNumber("com.norvane.quaxo.events.Login"), 1);
  EXPECT_EQ(EngineEventTypeNumber("com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus"), 19);
  EXPECT_EQ(EngineEventTypeNumber("torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus"), 20);
  EXPECT_EQ(EngineEventTypeNumber("com.norvane.quaxo.events.ProfileChanged"), 28);
  EXPECT_EQ(EngineEventTypeNumber("com.norvane.quaxo.events.login"), 0);
  EXPECT_EQ(EngineEventTypeNumber("com.norvane.quaxo.events.Login "), 0);
  EXPECT_EQ(EngineEventTypeNumber(nullptr), 0);
}

TEST_F(EngineForwardersTest, SubscriptionsBelongToTheirExtension) {
  const std::string type = "com.norvane.quaxo.events.AppOnline";
  EngineListenerRecord* forAlpha = Listen(alpha.Get(), type, "7");
  // The same type and id under another extension is its own subscription.
  EngineListenerRecord* forBeta = Listen(beta.Get(), type, "7");
  // Extension, id and type all equal those of forAlpha, so Add refuses it. A refused record stays
  // with the caller, which is why it is deleted here.
  auto* duplicate = new EngineListenerRecord{alpha.Get(), "7", type};
  EXPECT_FALSE(HtmlEventListenerRegistry::Add(duplicate));
  delete duplicate;
  EXPECT_FALSE(HtmlEventListenerRegistry::Add(nullptr));
  // A different id or type is another subscription.
  Listen(alpha.Get(), type, "8");
  Listen(alpha.Get(), "com.norvane.quaxo.events.AppOffline", "7");
  // The four are alpha with id 7, beta with id 7 and alpha with id 8 for the first type, and alpha
  // with id 7 for the other type.
  EXPECT_EQ(HtmlEventListenerRegistry::Count(), 4);

  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(alpha.Get(), type, "7"), forAlpha);
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(beta.Get(), type, "7"), forBeta);
  // Id 8 exists for this type, but under alpha only.
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(beta.Get(), type, "8"), nullptr);

  ZorbelEvent event = Event(type.c_str(), 1, "A", "", "x");
  EngineEventForwarder(&event, forAlpha);
  EngineEventForwarder(&event, forBeta);
  // One text although alpha has two subscriptions of this type: a forwarder serves the record it
  // is given and does not search the registry for others.
  EXPECT_EQ(alpha->texts.size(), 1u);
  EXPECT_EQ(beta->texts.size(), 1u);

  // Only this one record goes. The entry of the same type and id under beta stays, and the count
  // falls from 4 to 3.
  HtmlEventListenerRegistry::Drop(forAlpha);
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(alpha.Get(), type, "7"), nullptr);
  EXPECT_EQ(HtmlEventListenerRegistry::FindFirst(beta.Get(), type, "7"), forBeta);
  EXPECT_EQ(HtmlEventListenerRegistry::Count(), 3);
  // Three entries have the indexes 0 to 2, and an index outside that range on either side gives
  // null.
  EXPECT_EQ(HtmlEventListenerRegistry::At(3), nullptr);
  EXPECT_EQ(HtmlEventListenerRegistry::At(-1), nullptr);
}

}  // namespace

namespace {

// Through the event manager of a set-up library, as an engine's subscription is served.
TEST(EngineEventForwarderWithEvents, DispatchedEventReachesTheSubscribedEngineOnly) {
  zorbel::test::RecordingHost host;
  ASSERT_EQ(ZorbelSetup(&host.records.hostData, &host.records.skin, 0), 0);
  {
    // The enclosing block ends both references before ZorbelTerminate is called.
    kadrel::ZKRef<FakeHtmlExtension> alpha(new FakeHtmlExtension("com.test.alpha"));
    kadrel::ZKRef<FakeHtmlExtension> beta(new FakeHtmlExtension("com.test.beta"));
    const char* type = "com.norvane.quaxo.events.AppOffline";
    auto* record = new EngineListenerRecord{alpha.Get(), "12", type};
    ASSERT_TRUE(HtmlEventListenerRegistry::Add(record));
    // The record is the callback's context, so it has to stay alive as long as this listener is
    // registered.
    ASSERT_EQ(ZorbelAddEventListener(type, EngineEventForwarder, record), 0);

    ZorbelEvent event = Event(type, 1, "XYZ", "", "abc");
    ASSERT_EQ(ZorbelDispatchEvent(&event), 0);
    // The text is checked only after pumping, so an event that waits in the message loop has been
    // handed out by then.
    zorbel::test::PumpMessages();
    EXPECT_EQ(
        alpha->texts,
        (std::vector<std::string>{
            R"(12&&&{"extensionId":"","data":"YWJj","appId":"XYZ","type":"com.norvane.quaxo.events.AppOffline","scope":"APPLICATION"})"}));
    EXPECT_TRUE(beta->texts.empty());

    // Removed as the unload removes it: nothing more arrives.
    EXPECT_EQ(ZorbelRemoveEventListener(type, EngineEventForwarder, record), 0);
    // Dropped after the listener is removed, since until then a dispatched event could still hand
    // this pointer to the forwarder.
    HtmlEventListenerRegistry::Drop(record);
    ASSERT_EQ(ZorbelDispatchEvent(&event), 0);
    zorbel::test::PumpMessages();
    // The count is still the one from the first dispatch.
    EXPECT_EQ(alpha->texts.size(), 1u);
  }
  ZorbelTerminate();
}

}  // namespace
