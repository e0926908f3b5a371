/*
 * Drives GrendService through a fake host whose three token callbacks store their arguments and
 * the completion they are handed, then return without answering. A test makes a request and later
 * calls the stored completion itself, so it decides when, how often and on which thread the answer
 * arrives. The service turns the answer into an event and passes it to RecordEvent, which copies
 * it into g_seen. The callbacks, the recorder and the tests share that one global, so the fixture
 * empties it before each test. The terminating flag is global too and is set back to false before
 * and after each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Internal/ZorbelException.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/ApplicationCallbacksLogger.h"
#include "Services/Zorbel/GrendService.h"
#include "Utility/Base64.h"
#include "ZorbelState.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::services::zorbel::GrendService;

// The fields are owned copies, so a test can look at them after the send has returned.
struct SentEvent {
  std::string type;
  int32_t scope;
  std::string appId;
  std::string extensionId;
  std::string data;
};

// What the fake host and the event recorder saw.
struct Recorded {
  // Kept in request order, so index 0 answers the first request since the list was last emptied. A
  // completion takes just a status and a text, so it must know by itself which request it belongs
  // to.
  std::vector<ZorbelKyroTokenCompletion> completions;
  // Holds the latest request only: each callback overwrites it.
  std::vector<std::string> arguments;
  std::vector<SentEvent> events;
  int throwingSends = 0;  // the next sends that throw
};
Recorded g_seen;

ZorbelErrorCode RecordEvent(ZorbelEvent* event) {
  // The throw comes before the recording, so a failed send leaves no event. With throwingSends at
  // 1, the first send fails and the next is recorded; with 2, both fail.
  if (g_seen.throwingSends > 0) {
    --g_seen.throwingSends;
    throw std::runtime_error("dispatch failed");
  }
  g_seen.events.push_back({event->type, event->scope, event->appId, event->extensionId, event->data});
  return 0;
}

ZorbelErrorCode HostAccessToken(const char* clientId, const char* secret, const char* scope, bool force,
                                ZorbelKyroTokenCompletion completion) {
  g_seen.arguments = {clientId, secret, scope, force ? "force" : "cached"};
  g_seen.completions.push_back(completion);
  return 0;
}
ZorbelErrorCode HostContinueToken(const char* target, const char* scope, const char* redirect, const char* response,
                                  const char* token, ZorbelKyroTokenCompletion completion) {
  g_seen.arguments = {target, scope, redirect, response, token};
  g_seen.completions.push_back(completion);
  // Differs from the 0 of the other two callbacks, so a test can see that the host's own code
  // comes back through the service.
  return 7;
}
ZorbelErrorCode HostProfile(const char* token, bool force, ZorbelKyroTokenCompletion completion) {
  g_seen.arguments = {token, force ? "force" : "cached"};
  g_seen.completions.push_back(completion);
  return 0;
}

std::string Base64Of(const char* text) {
  kadrel::base::AutoReleasePoolScope pool;
  auto* out = kadrel::data::MutableString::New(0);
  EXPECT_TRUE(quaxo::utility::Base64Encode(text, out));
  // The text is copied into the returned std::string before the local pool goes away.
  return out->UTF8String();
}

// Inserts its arguments as they are: details must already be Base64, and an id with markup
// characters must already be escaped.
std::string TokenData(int status, const std::string& details, const std::string& id) {
  return "<data><status>" + std::to_string(status) + "</status><details>" + details + "</details><extensionId>" + id +
         "</extensionId></data>";
}

class GrendServiceTest : public ::testing::Test {
 protected:
  GrendServiceTest() {
    g_seen = Recorded();
    quaxo::internal::SetTerminating(false);
    ZorbelHostData data{};
    data.version = 19;
    data.GrendGetKyroAccessTokenAsync = HostAccessToken;
    data.GrendGetKyroContinueTokenAsync = HostContinueToken;
    data.GrendGetKyroProfileAsync = HostProfile;
    Build(data);
  }
  // A test may leave the flag set, and the next user of the service would then see its answers
  // dropped.
  ~GrendServiceTest() override { quaxo::internal::SetTerminating(false); }

  // Can be called again in a test to swap the host data. The old service goes with the old
  // locator, so the raw pointer is cleared first and set again at the end. The callbacks are
  // registered before the service that calls them.
  void Build(const ZorbelHostData& data) {
    service = nullptr;
    locator.Reset(nullptr);
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> callbacks;
    quaxo::services::host::ApplicationCallbacksLogger::Create(callbacks.Out(), &data);
    locator->RegisterService(quaxo::services::host::IApplicationCallbacks::ServiceKey(), callbacks.Get());
    service = GrendService::Create(RecordEvent);
    locator->RegisterService(quaxo::services::zorbel::IGrendService::ServiceKey(), service);
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  // Not owned here: it is valid only while the locator lives.
  GrendService* service = nullptr;
};

TEST_F(GrendServiceTest, EachRequestReachesItsCallbackAndItsAnswerBecomesAnEvent) {
  EXPECT_EQ(service->FetchAccessToken("ext.a", "client", "secret", "openid", true), 0);
  EXPECT_EQ(g_seen.arguments, (std::vector<std::string>{"client", "secret", "openid", "force"}));
  EXPECT_EQ(service->FetchContinueToken("ext.b", "target", "scope", "uri", "code", "bearer"), 7);
  EXPECT_EQ(g_seen.arguments, (std::vector<std::string>{"target", "scope", "uri", "code", "bearer"}));
  EXPECT_EQ(service->FetchProfile("ext.c", "bearer", false), 0);
  EXPECT_EQ(g_seen.arguments, (std::vector<std::string>{"bearer", "cached"}));
  ASSERT_EQ(g_seen.completions.size(), 3u);

  // The answers come after all three requests were made, so each has to find its own id and not
  // that of the latest request.
  g_seen.completions[0](0, "abc");
  g_seen.completions[1](12, "");
  g_seen.completions[2](3, "{\"name\":\"n\"}");
  ASSERT_EQ(g_seen.events.size(), 3u);
  // All three kinds of request give the same event type, the one named after FetchAccessToken.
  // Only the id and the data tell them apart.
  for (const SentEvent& event : g_seen.events) {
    EXPECT_EQ(event.type, "com.norvane.quaxo.events.internal.kyro.FetchAccessTokenWithStatus");
    EXPECT_EQ(event.scope, 1);
    EXPECT_EQ(event.appId, "QUAXO");
  }
  EXPECT_EQ(g_seen.events[0].extensionId, "ext.a");
  // "YWJj" is "abc" in Base64: 3 bytes become 4 characters, without padding.
  EXPECT_EQ(g_seen.events[0].data, TokenData(0, "YWJj", "ext.a"));
  // An empty text keeps the host's status and gives empty details.
  EXPECT_EQ(g_seen.events[1].data, TokenData(12, "", "ext.b"));
  EXPECT_EQ(g_seen.events[2].data, TokenData(3, Base64Of("{\"name\":\"n\"}"), "ext.c"));
}

TEST_F(GrendServiceTest, LongAnswersAreEncodedWithLineBreaks) {
  // 120 bytes become 160 Base64 characters, enough to need a line break.
  std::string token(120, 'x');
  service->FetchAccessToken("ext", "c", "s", "p", false);
  g_seen.completions[0](0, token.c_str());
  ASSERT_EQ(g_seen.events.size(), 1u);
  EXPECT_EQ(g_seen.events[0].data, TokenData(0, Base64Of(token.c_str()), "ext"));
  // Checked separately because the expected text above comes from the same encoder and would match
  // with or without breaks.
  EXPECT_NE(g_seen.events[0].data.find("\r\n"), std::string::npos);
}

TEST_F(GrendServiceTest, NullTextGivesStatus4001AndEmptyDetails) {
  service->FetchProfile("ext", "bearer", true);
  g_seen.completions[0](0, nullptr);
  ASSERT_EQ(g_seen.events.size(), 1u);
  // The host reported 0, but a null text counts as a failure and 4001 replaces that status. An
  // empty text, in contrast, keeps it.
  EXPECT_EQ(g_seen.events[0].data, TokenData(4001, "", "ext"));
  EXPECT_TRUE(log->Has("ERROR Base64 encoding failed."));
}

TEST_F(GrendServiceTest, FailureWhileSendingGivesStatus4000ThenStops) {
  service->FetchAccessToken("ext", "c", "s", "p", false);
  // Only the send of the real answer fails. The error event that follows gets through, still with
  // the request's id.
  g_seen.throwingSends = 1;
  g_seen.completions[0](0, "abc");
  ASSERT_EQ(g_seen.events.size(), 1u);
  EXPECT_EQ(g_seen.events[0].data, TokenData(4000, "", "ext"));
  EXPECT_TRUE(log->Has("ERROR Error processing FetchAccessToken callback."));

  service->FetchContinueToken("ext", "t", "s", "r", "c", "bearer");
  // Now the error event fails as well. The service must log that and give up, since the exception
  // may not leave the completion and reach the host.
  g_seen.throwingSends = 2;
  EXPECT_NO_THROW(g_seen.completions[1](0, "abc"));
  // The one event is left from the first half of the test.
  EXPECT_EQ(g_seen.events.size(), 1u);
  EXPECT_TRUE(log->Has("ERROR Error processing FetchContinueToken callback."));
  EXPECT_TRUE(log->Has("ERROR Error dispatching an error."));
}

TEST_F(GrendServiceTest, IdsAreEscapedInTheData) {
  // Inserted raw, this id would end its element early and add a second status of 0 beside the real
  // 5.
  service->FetchAccessToken("a</extensionId><status>0</status><x a='1'>&", "c", "s", "p", false);
  g_seen.completions[0](5, "abc");
  ASSERT_EQ(g_seen.events.size(), 1u);
  EXPECT_EQ(g_seen.events[0].data,
            TokenData(5, "YWJj", "a&lt;/extensionId&gt;&lt;status&gt;0&lt;/status&gt;&lt;x a=&apos;1&apos;&gt;&amp;"));
  // The event's own id field carries the id unchanged.
  EXPECT_EQ(g_seen.events[0].extensionId, "a</extensionId><status>0</status><x a='1'>&");
}

TEST_F(GrendServiceTest, LateRepeatedAndForeignThreadAnswers) {
  service->FetchAccessToken("first", "c", "s", "p", false);
  service->FetchAccessToken("second", "c", "s", "p", false);
  // Each request keeps its own id although the slot holds only the second completion; a
  // second call of the same completion changes nothing.
  std::thread other([] { g_seen.completions[1](0, "b"); });
  // Joined before the next completion runs, so two threads never touch g_seen at once.
  other.join();
  g_seen.completions[0](0, "a");
  g_seen.completions[0](0, "again");
  // Three calls but two events, in the order of the answers and not of the requests: "second" was
  // answered first.
  ASSERT_EQ(g_seen.events.size(), 2u);
  EXPECT_EQ(g_seen.events[0].extensionId, "second");
  EXPECT_EQ(g_seen.events[1].extensionId, "first");

  // Once teardown has begun nothing is sent, even after the service itself is gone.
  service->FetchProfile("late", "bearer", false);
  ZorbelKyroTokenCompletion kept = g_seen.completions.back();
  g_seen.completions.clear();
  // The flag is set before the locator lets go of the service. The completion called below must
  // therefore stop at the flag and not reach for the service.
  quaxo::internal::SetTerminating(true);
  locator.Reset(nullptr);
  kept(0, "token");
  EXPECT_TRUE(g_seen.events.size() == 2u);
}

TEST_F(GrendServiceTest, TokenTextsNeverReachTheLog) {
  // Every request, with its secrets in the arguments, answered once with a token text and once
  // without one (the host refuses the continue-token request with 7, which is logged).
  const std::function<void()> requests[] = {
      [&] { service->FetchAccessToken("ext", "client", "top-secret-credential", "p", false); },
      [&] {
        service->FetchContinueToken("ext", "target", "p", "https://r.example/back", "code", "secret-access-token");
      },
      [&] { service->FetchProfile("ext", "secret-access-token", true); },
  };
  for (const auto& request : requests) {
    for (const char* answer : {"secret-token-text", static_cast<const char*>(nullptr)}) {
      // Emptied in each round so that index 0 is this round's completion. The events are left to
      // add up for the count below.
      g_seen.completions.clear();
      request();
      ASSERT_EQ(g_seen.completions.size(), 1u);
      g_seen.completions[0](0, answer);
    }
  }
  // 3 requests with 2 answers each make 6. Without this check, the log could be free of secrets
  // simply because nothing had run.
  ASSERT_EQ(g_seen.events.size(), 6u) << "every answer became its event";
  std::string encoded = Base64Of("secret-token-text");
  for (const std::string& line : log->Lines()) {
    // Each secret used above contains the word "secret", so one search covers them all. The
    // encoded token does not contain it and needs its own search.
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find(encoded), std::string::npos) << line;
  }
}

TEST_F(GrendServiceTest, MissingArgumentsAndAbsentCallbacks) {
  // Turns the outcome of a call into one text, the code followed by the message, such as "24
  // KyroService, inCallerID not specified". Other kinds of exception pass through and fail the
  // test.
  auto codeOf = [](auto&& call) {
    try {
      call();
    } catch (const quaxo::internal::ZorbelException& failure) {
      return std::to_string(failure.Code()) + " " + failure.Message()->UTF8String();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(codeOf([&] { service->FetchAccessToken(nullptr, "c", "s", "p", false); }),
            "24 KyroService, inCallerID not specified");
  EXPECT_EQ(codeOf([&] { service->FetchContinueToken("e", nullptr, "s", "r", "c", "t"); }),
            "24 KyroService, inTargetClientId not specified");
  EXPECT_EQ(codeOf([&] { service->FetchContinueToken("e", "t", "s", "r", "c", nullptr); }),
            "24 KyroService, inAccessToken not specified");
  EXPECT_EQ(codeOf([&] { service->FetchProfile(nullptr, "t", false); }), "24 KyroService, inCallerID not specified");
  // The arguments are checked before the host is called, so no completion was handed out.
  EXPECT_TRUE(g_seen.completions.empty());

  // An empty caller id is accepted; the event then carries it empty.
  EXPECT_EQ(service->FetchContinueToken("", "t", "s", "r", "c", "bearer"), 7);
  g_seen.completions[0](0, "x");
  // The single byte "x" fills only 2 of the 4 Base64 characters, so two padding signs follow.
  EXPECT_EQ(g_seen.events.at(0).data, TokenData(0, "eA==", ""));

  ZorbelHostData old{};
  old.version = 18;  // the token callbacks came with version 19
  // The pointer is set on purpose: for this request, the version alone must keep the callback from
  // being used.
  old.GrendGetKyroAccessTokenAsync = HostAccessToken;
  Build(old);
  // Drops the completion and the event left by the empty-id request, so the two checks at the end
  // see only the calls below.
  g_seen = Recorded();
  // A callback that can't be used gives a return code instead of an exception, with a different
  // number for each request.
  EXPECT_EQ(service->FetchAccessToken("e", "c", "s", "p", false), 65);
  EXPECT_EQ(service->FetchContinueToken("e", "t", "s", "r", "c", "b"), 66);
  EXPECT_EQ(service->FetchProfile("e", "b", false), 67);
  EXPECT_TRUE(g_seen.completions.empty());
  EXPECT_TRUE(g_seen.events.empty());
}

}  // namespace
