#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "Internal/DelayedFileLogger.h"
#include "Services/Torvex/TorvexService.h"
#include "Services/Zorbel/Preferences.h"
#include "Services/Zorbel/ProxyService.h"
#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/HostRecords.h"
#include "tests/src/MessagePump.h"
#include "tests/src/Services/Torvex/BusPeers.h"
#include "torvex/TorvexTesting.h"

namespace {

namespace bus = norvane::torvex::api5::test;
using quaxo::services::zorbel::ProxyService;

constexpr const char* kRequestType = "torvex.SuiteMessage.mirro.app.ProxySettingsRequest";
constexpr const char* kResponseType = "torvex.SuiteMessage.mirro.app.ProxySettingsResponse";
// Tests that start without the desktop service wait for this line, which tells them that the check
// made on activation is over.
constexpr const char* kNotRunning = "INFO Norvane Desktop Service is not running!";

bus::Message Response(const std::string& payload) {
  bus::Message message;
  message.type = kResponseType;
  message.appId = "XORMDESK";
  message.appVersion = "1.0";
  message.payload = payload;
  return message;
}

std::string Preferences(const std::string& inside) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><preferences>" + inside + "</preferences></response>";
}

// Pumps the set-up thread's messages until `done` holds; false after about five seconds.
bool PumpUntil(const std::function<bool()>& done) {
  return zorbel::test::PumpUntil(done, std::chrono::milliseconds(5000), std::chrono::milliseconds(10));
}

class ProxyServiceTest : public ::testing::Test {
 protected:
  ProxyServiceTest() {
    bus::ResetBus();
    bus::ResetController();
    MakeBus();
  }
  ~ProxyServiceTest() override {
    locator.Reset(nullptr);
    zorbel::test::PumpMessages();
    bus::ResetBus();
    bus::ResetController();
  }

  // A new locator with the bus service and its peers.
  void MakeBus() {
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    zorbel::test::RegisterBusPeers(locator.Get(), &host.hostData);
    kadrel::ZKRef<quaxo::services::torvex::TorvexService> torvex;
    quaxo::services::torvex::TorvexService::Create(torvex.Out());
    locator->RegisterService(quaxo::services::torvex::ITorvexService::ServiceKey(), torvex.Get());
  }

  // Activation starts the request at once: the stand-in's answers must be set before.
  void Start(bool desktopServiceRuns) {
    bus::AppAnswers answers;
    answers.running = desktopServiceRuns;
    bus::SetAppAnswers("XORMDESK", answers);
    kadrel::ZKRef<ProxyService> service;
    ProxyService::Create(service.Out());
    locator->RegisterService(quaxo::services::zorbel::IProxyService::ServiceKey(), service.Get());
    // A borrowed pointer: the local reference ends here, and the service lives on through the
    // locator. It is not cleared when the locator goes, so it must not be used after that.
    proxy = service.Get();
  }

  void WaitForTheRequest() {
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(PumpUntil([] { return !bus::SentMessages().empty(); }));
  }

  void DeliverAndPump(const bus::Message& message) {
    bus::Deliver(message);
    // Waiting for the bus is not enough. The pump after it handles on this thread what the
    // delivery left in its queue.
    ASSERT_TRUE(bus::WaitForDeliveries(5000));
    zorbel::test::PumpMessages();
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  zorbel::test::HostRecords host;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  ProxyService* proxy = nullptr;
};

TEST_F(ProxyServiceTest, WithoutTheDesktopServiceThereAreNoCredentials) {
  Start(false);
  ASSERT_TRUE(PumpUntil([&] { return log->Has(kNotRunning); }));
  // The arguments start with text to show that a refused call leaves them as they were.
  std::string user = "before", password = "before";
  EXPECT_FALSE(proxy->GetProxyCredentials(user, password));
  EXPECT_EQ(user, "before");
  EXPECT_EQ(password, "before");
  EXPECT_TRUE(bus::SentMessages().empty());
}

TEST_F(ProxyServiceTest, TheRequestIsSentUnencodedWithOneFixedId) {
  Start(true);
  WaitForTheRequest();
  bus::SentMessage sent = bus::SentMessages()[0];
  EXPECT_EQ(sent.type, kRequestType);
  EXPECT_TRUE(sent.destinations.empty());
  // The pattern is matched against the payload as sent, so it also proves that the XML is not
  // encoded. The id has the usual 8-4-4-4-12 form in lowercase hexadecimal.
  const std::regex form(
      "<\\?xml version=\"1\\.0\" encoding=\"utf-8\"\\?><request><type>mirro\\.app\\.ProxySettingsRequest</type>"
      "<requestid>[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}</requestid></request>");
  EXPECT_TRUE(std::regex_match(sent.payload, form)) << sent.payload;

  // A second activation asks with the same id.
  locator.Reset(nullptr);
  // Clears the record of sent messages, so that index 0 below is the second request and not the
  // first.
  bus::ResetBus();
  MakeBus();
  Start(true);
  WaitForTheRequest();
  // The pattern fixes everything but the id, so equal payloads mean equal ids.
  EXPECT_EQ(bus::SentMessages()[0].payload, sent.payload);
}

TEST_F(ProxyServiceTest, APendingCallGetsAnAnswerThatArrivesWithinHalfASecond) {
  Start(true);
  WaitForTheRequest();
  // The flag is read while the other thread runs and so must be atomic; the plain variables are
  // read only after join.
  std::atomic<bool> done{false};
  bool answered = false;
  std::string user, password;
  // The call blocks, so it runs on its own thread while this one stays free to pump the response
  // in.
  std::thread caller([&] {
    answered = proxy->GetProxyCredentials(user, password);
    done = true;
  });
  // Gives the caller time to start waiting, and at 200 ms stays inside its half second.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  DeliverAndPump(Response(Preferences("<proxyuser>ann</proxyuser><proxypassword>pw1</proxypassword>")));
  bool finished = PumpUntil([&] { return done.load(); });
  // Join comes before the assertion: leaving the test with the thread still joinable would end the
  // process.
  caller.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(answered);
  EXPECT_EQ(user, "ann");
  EXPECT_EQ(password, "pw1");
}

TEST_F(ProxyServiceTest, AnAnswerAfterTheWaitComesToTheNextCall) {
  Start(true);
  WaitForTheRequest();
  // Starts as true so that the false checked below must come from the call.
  bool answered = true;
  std::string user = "u", password = "p";
  std::thread caller([&] { answered = proxy->GetProxyCredentials(user, password); });
  caller.join();  // waits half a second, then gives up
  EXPECT_FALSE(answered);
  EXPECT_EQ(user, "u");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  DeliverAndPump(Response(Preferences("<proxyuser>bo</proxyuser><proxypassword>pw2</proxypassword>")));
  // The request was still open after the caller gave up, so the late response is kept and this
  // call gets it without a new request.
  EXPECT_TRUE(proxy->GetProxyCredentials(user, password));
  EXPECT_EQ(user, "bo");
  EXPECT_EQ(password, "pw2");
}

TEST_F(ProxyServiceTest, AFailedSendEndsTheRequest) {
  // Set before Start, because activation already sends the request.
  bus::FailSend(5);
  Start(true);
  ASSERT_TRUE(PumpUntil([&] {
    return log->Has("ERROR TorvexService sends Torvex message " + std::string(kRequestType) +
                    " failed with error code 5");
  }));
  std::string user, password;
  // After a failed send no response is expected, and the call refuses.
  EXPECT_FALSE(proxy->GetProxyCredentials(user, password));
}

TEST_F(ProxyServiceTest, EveryResponseSetsTheState) {
  // No request is sent in this test, yet each response is still taken: the state follows what
  // arrives, not what was asked.
  Start(false);
  ASSERT_TRUE(PumpUntil([&] { return log->Has(kNotRunning); }));
  // A user name is required, while a missing or empty password is accepted as empty. Each refused
  // payload follows an accepted one, so it also shows that old credentials are dropped, not kept.
  // The last payload needs its length spelled out, since a plain literal would end at the zero
  // byte: 52 takes the 49 characters before it, the zero and "<x".
  struct Case {
    std::string payload;
    bool accepted;
    std::string user;
    std::string password;
  } cases[] = {
      {Preferences("<proxyuser>ann</proxyuser><proxypassword>one</proxypassword>"), true, "ann", "one"},
      {Preferences("<proxyuser></proxyuser><proxypassword>two</proxypassword>"), false, "", ""},
      {Preferences("<proxyuser>bo</proxyuser>"), true, "bo", ""},
      {Preferences("<proxypassword>three</proxypassword>"), false, "", ""},
      {Preferences("<proxyuser>cy</proxyuser><proxypassword></proxypassword>"), true, "cy", ""},
      {"not xml at all", false, "", ""},
      {Preferences("<proxyuser>di</proxyuser><proxypassword>four</proxypassword>"), true, "di", "four"},
      {Preferences("<proxyuser>ed</proxyuser><proxypassword>five</proxypassword>"), true, "ed", "five"},
      {std::string("<response><preferences><proxyuser>fay</proxyuser>\0<x>", 52), false, "", ""},
  };
  for (const Case& c : cases) {
    DeliverAndPump(Response(c.payload));
    // A fresh marker for each case shows whether the call wrote to its arguments; on refusal both
    // must still hold it.
    std::string user = "kept", password = "kept";
    EXPECT_EQ(proxy->GetProxyCredentials(user, password), c.accepted) << c.payload;
    EXPECT_EQ(user, c.accepted ? c.user : "kept") << c.payload;
    EXPECT_EQ(password, c.accepted ? c.password : "kept") << c.payload;
  }
}

TEST_F(ProxyServiceTest, GoneAfterDeactivation) {
  Start(false);
  ASSERT_TRUE(PumpUntil([&] { return log->Has(kNotRunning); }));
  // Dropping the locator deactivates the service, which must take its listener off the bus. From
  // here on the proxy pointer is dangling.
  locator.Reset(nullptr);
  // A late response finds no listener.
  bus::Deliver(Response(Preferences("<proxyuser>x</proxyuser>")));
  ASSERT_TRUE(bus::WaitForDeliveries(5000));
  zorbel::test::PumpMessages();
  EXPECT_EQ(bus::ListenerCount(), 0u);
}

// Through the whole set-up, tracing on and every level written: the credentials reach no log.
TEST(ProxyServiceLogTest, TheCredentialsAreNeverLogged) {
  bus::ResetBus();
  bus::ResetController();
  const std::string user = "proxy-user-7Qx", password = "pa55-w0rd-Zk9";
  bus::AppAnswers answers;
  answers.running = true;
  bus::SetAppAnswers("XORMDESK", answers);
  bus::AnswerSentType(kRequestType, Response(Preferences("<proxyuser>" + user + "</proxyuser><proxypassword>" +
                                                         password + "</proxypassword>")));
  // The level is stored before the set-up starts; 6 is the highest one the preference accepts.
  ASSERT_TRUE(quaxo::services::zorbel::WritePreference(quaxo::services::zorbel::kLogLevel, "6"));
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::HostRecords records;
  records.hostData.traceEnabled = true;
  kadrel::util::ZKBufferLogger::Instance()->SetLevel(kadrel::util::kLogAll);
  ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
  // Three steps bring the answer in: the request goes out, the bus delivers the reply, and the
  // pump lets this thread handle it.
  ASSERT_TRUE(PumpUntil([] { return !bus::SentMessages().empty(); }));
  ASSERT_TRUE(bus::WaitForDeliveries(5000));
  zorbel::test::PumpMessages();
  // Copied before termination, so the buffer is judged as it was when the credentials had just
  // arrived.
  const std::string buffer = kadrel::util::ZKBufferLogger::Instance()->Text();
  ASSERT_EQ(ZorbelTerminate(), 0);

  const kadrel::data::IZKString* path = DelayedFileLogger::Install(nullptr)->FilePath();
  ASSERT_NE(path, nullptr);
  const std::string file = zorbel::test::ReadTextFile(path->UTF8String());
  // The answer was handled: its listener was called.
  EXPECT_NE(file.find("TorvexService::DispatchTorvexMessageLocally: calling callback"), std::string::npos);
  EXPECT_FALSE(file.empty());
  EXPECT_FALSE(buffer.empty());
  // User name and password are searched for separately, so a leak of either one fails in either
  // log.
  for (const std::string& secret : {user, password}) {
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    EXPECT_EQ(buffer.find(secret), std::string::npos) << secret;
  }
  bus::ResetBus();
  bus::ResetController();
}

}  // namespace
