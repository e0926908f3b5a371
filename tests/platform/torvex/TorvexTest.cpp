/*
 * Runs the Torvex dispatcher and controller against a test bus that the tests script and then
 * inspect. A dispatcher needs SetConfig before GetInstance, and each instance must be released;
 * Configured does the first two steps for several tests. Sent messages are recorded by the bus,
 * while delivered ones reach a RecordingListener on another thread, so a test waits for them
 * before it reads. The configuration, references and scripted answers are shared state, which the
 * fixture resets after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "torvex/TorvexTesting.h"

namespace {

using namespace norvane::torvex::api5;
namespace bus = norvane::torvex::api5::test;

// The size counts the terminating zero, so copy may write size bytes and the result still ends
// with that zero. Callers that want the bare text cut it off.
std::string Read(uint32_t size, const std::function<void(char*)>& copy) {
  std::string text(size, '\0');
  copy(text.data());
  return text;
}

// Drops the terminator: a three-letter id has size 4 and comes back with length 3, and an empty
// one has size 1 and comes back empty.
std::string AppIdOf(const EndPoint& endPoint) {
  std::string text = Read(endPoint.GetAppIdSize(), [&](char* buffer) { endPoint.GetAppId(buffer); });
  return text.substr(0, text.size() - 1);
}

std::string AppVersionOf(const EndPoint& endPoint) {
  std::string text = Read(endPoint.GetAppVersionSize(), [&](char* buffer) { endPoint.GetAppVersion(buffer); });
  return text.substr(0, text.size() - 1);
}

// Own copies of what a message held, so the test can read them after OnMessage has returned.
// payloadSize stays 0 for messages that are not suite messages.
struct Received {
  std::string type, appId, appVersion;
  MessageScope scope;
  bool suite;
  uint32_t payloadSize;
  std::string payload;  // every byte GetPayload copied, the terminator included
  std::thread::id thread;
};

// Copies each delivery into messages on the thread that delivers it. With block set it dwells 100
// ms inside OnMessage, between entered and finished, so a test can call RemoveListener while a
// delivery runs.
class RecordingListener final : public ITorvexMessageListener {
 public:
  void OnMessage(const TorvexMessage& message) override {
    Received received{};
    auto text = [](uint32_t size, auto copy) {
      std::string value(size, '\0');
      copy(value.data());
      return value.substr(0, value.size() - 1);
    };
    received.type = text(message.GetTypeSize(), [&](char* buffer) { message.GetType(buffer); });
    received.appId = text(message.GetAppIdSize(), [&](char* buffer) { message.GetAppId(buffer); });
    received.appVersion = text(message.GetAppVersionSize(), [&](char* buffer) { message.GetAppVersion(buffer); });
    received.scope = message.GetScope();
    // The cast to SuiteMessage is valid only for messages that pass this test, so the payload is
    // read for those alone.
    received.suite = SuiteMessage::IsSuiteMessage(message);
    if (received.suite) {
      const auto& suite = static_cast<const SuiteMessage&>(message);
      received.payloadSize = suite.GetPayloadSize();
      // Filled with 0x7f so that a byte GetPayload fails to copy, the terminator above all,
      // differs from the expected zero.
      received.payload.assign(received.payloadSize, '\x7f');
      suite.GetPayload(received.payload.data());
    }
    received.thread = std::this_thread::get_id();
    if (block.load()) {
      entered.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished.store(true);
    }
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(received);
  }
  std::mutex lock;
  std::vector<Received> messages;
  std::atomic<bool> block{false}, entered{false}, finished{false};
};

class Torvex : public ::testing::Test {
 protected:
  void TearDown() override {
    // A second SetConfig is refused while a configuration is in force, so without this the next
    // test's Configured would fail.
    bus::ResetBus();
    bus::ResetController();
  }
  // The caller owns one reference and must give it to ReleaseInstance. EXPECT is used since ASSERT
  // cannot stand in a function that returns a value.
  ITorvexMessageDispatcher* Configured() {
    EXPECT_EQ(ITorvexMessageDispatcher::SetConfig("ZVTA", "11.0"), kTorvexMessageSuccess);
    ITorvexMessageDispatcher* dispatcher = nullptr;
    EXPECT_EQ(ITorvexMessageDispatcher::GetInstance(&dispatcher), kTorvexMessageSuccess);
    return dispatcher;
  }
};

TEST_F(Torvex, ConfigurationOnceThenInstancesCountedAndRefusable) {
  ITorvexMessageDispatcher* dispatcher = nullptr;
  EXPECT_EQ(ITorvexMessageDispatcher::GetInstance(&dispatcher), kTorvexMessageNotConfigured);
  EXPECT_EQ(dispatcher, nullptr);
  EXPECT_EQ(ITorvexMessageDispatcher::SetConfig("ZVTA", "11.0"), kTorvexMessageSuccess);
  EXPECT_EQ(ITorvexMessageDispatcher::SetConfig("Other", "1.0"), kTorvexMessageAlreadyConfigured);
  const char* appId = nullptr;
  const char* appVersion = nullptr;
  ITorvexMessageDispatcher::GetConfig(&appId, &appVersion);
  EXPECT_STREQ(appId, "ZVTA");
  EXPECT_STREQ(appVersion, "11.0");

  bus::FailDispatcherInstance(7);
  EXPECT_EQ(ITorvexMessageDispatcher::GetInstance(&dispatcher), 7);
  EXPECT_EQ(dispatcher, nullptr);
  bus::FailDispatcherInstance(kTorvexMessageSuccess);
  ASSERT_EQ(ITorvexMessageDispatcher::GetInstance(&dispatcher), kTorvexMessageSuccess);
  ITorvexMessageDispatcher* second = nullptr;
  ASSERT_EQ(ITorvexMessageDispatcher::GetInstance(&second), kTorvexMessageSuccess);
  EXPECT_EQ(dispatcher, second);
  EXPECT_EQ(bus::DispatcherReferences(), 2u);
  EndPoint own = dispatcher->GetOwnEndPoint();
  EXPECT_EQ(AppIdOf(own), "ZVTA");
  EXPECT_EQ(AppVersionOf(own), "11.0");

  RecordingListener listener;
  EXPECT_EQ(dispatcher->AddListener(&listener), kTorvexMessageSuccess);
  // One of two references goes, so the listener stays; it is the last release that drops it. The
  // listener object must live until then.
  ITorvexMessageDispatcher::ReleaseInstance(second);
  EXPECT_EQ(bus::ListenerCount(), 1u);
  ITorvexMessageDispatcher::ReleaseInstance(dispatcher);
  EXPECT_EQ(bus::ListenerCount(), 0u) << "the last release removes the listeners";

  // Clears the configuration so that SetConfigInForce can play a component that configured the bus
  // first; SetConfig then loses to it.
  bus::ResetBus();
  bus::SetConfigInForce("Host", "9.9");
  EXPECT_EQ(ITorvexMessageDispatcher::SetConfig("ZVTA", "11.0"), kTorvexMessageAlreadyConfigured);
  ITorvexMessageDispatcher::GetConfig(&appId, &appVersion);
  EXPECT_STREQ(appId, "Host");
  EXPECT_STREQ(appVersion, "9.9");
}

TEST_F(Torvex, ReadinessEndPointsAndSendsAreAsTheTestSetAndRecorded) {
  ITorvexMessageDispatcher* dispatcher = Configured();
  // Each question uses up one of the two refusals, so the third answers yes.
  bus::SetNotReadyFor(2);
  EXPECT_FALSE(dispatcher->IsReady());
  EXPECT_FALSE(dispatcher->IsReady());
  EXPECT_TRUE(dispatcher->IsReady());
  EXPECT_EQ(bus::ReadinessQuestions(), 3u);

  EndPoint* endPoints = nullptr;
  uint32_t count = 99;
  ASSERT_EQ(dispatcher->GetEndPoints(&endPoints, &count), kTorvexMessageSuccess);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(endPoints, nullptr);
  bus::AddEndPoint("XORMDESK", "1.0");
  bus::AddEndPoint("", "");
  ASSERT_EQ(dispatcher->GetEndPoints(&endPoints, &count), kTorvexMessageSuccess);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(AppIdOf(endPoints[0]), "XORMDESK");
  EXPECT_EQ(AppVersionOf(endPoints[0]), "1.0");
  EXPECT_EQ(endPoints[1].GetAppIdSize(), 1u);
  EXPECT_EQ(bus::OutstandingEndPointArrays(), 1u);

  SuiteMessage message("torvex.SuiteMessage.mirro.app.ProxySettingsRequest");
  message.SetSource(dispatcher->GetOwnEndPoint());
  message.SetDestinations(endPoints, 1);
  // Released before the send on purpose: the message must keep its own copy of the destinations,
  // and the record below still shows XORMDESK.
  dispatcher->ReleaseEndPoints(endPoints);
  EXPECT_EQ(bus::OutstandingEndPointArrays(), 0u);
  message.SetPayload("<request/>");
  EXPECT_EQ(dispatcher->Send(message), kTorvexMessageSuccess);
  SuiteMessage bare("bare");
  EXPECT_EQ(dispatcher->Send(bare), kTorvexMessageSuccess);
  // The failing send leaves no record, so three sends give two entries.
  bus::FailSend(12);
  EXPECT_EQ(dispatcher->Send(bare), 12);

  std::vector<bus::SentMessage> sent = bus::SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, "torvex.SuiteMessage.mirro.app.ProxySettingsRequest");
  EXPECT_TRUE(sent[0].hasSource);
  EXPECT_EQ(sent[0].source, (bus::EndPointText{"ZVTA", "11.0"}));
  EXPECT_EQ(sent[0].destinations, (std::vector<bus::EndPointText>{{"XORMDESK", "1.0"}}));
  EXPECT_EQ(sent[0].payload, "<request/>");
  EXPECT_FALSE(sent[1].hasSource);
  EXPECT_TRUE(sent[1].destinations.empty());
  EXPECT_EQ(sent[1].payload, "");
  ITorvexMessageDispatcher::ReleaseInstance(dispatcher);
}

TEST_F(Torvex, DeliveriesReachListenersOnAThreadOfTheBusWithEveryPayloadByte) {
  ITorvexMessageDispatcher* dispatcher = Configured();
  RecordingListener listener;
  ASSERT_EQ(dispatcher->AddListener(&listener), kTorvexMessageSuccess);
  // Adding again succeeds without a second entry; otherwise each delivery would arrive twice and
  // the count of 4 below would be 8.
  EXPECT_EQ(dispatcher->AddListener(&listener), kTorvexMessageSuccess);
  EXPECT_EQ(bus::ListenerCount(), 1u) << "added once";

  // The length is given because the text holds zero bytes; built from the literal alone it would
  // end after the a. With the terminator the listener sees 6 + 1 = 7 bytes.
  const std::string payload("a\0b\0\0c", 6);
  bus::Deliver({"torvex.SuiteMessage.x", "App", "2.0", kMessageScopeMachine, true, payload});
  bus::Deliver({"plain", "Other", "", kMessageScopeApplication, false, "ignored"});
  bus::Deliver({"empty", "App", "2.0", kMessageScopeSession, true, ""});
  // The answer of the desktop service to a request.
  bus::AnswerSentType("request.type", {"response.type", "XORMDESK", "1.0", kMessageScopeSession, true, "<r/>"});
  SuiteMessage request("request.type");
  EXPECT_EQ(dispatcher->Send(request), kTorvexMessageSuccess);
  // The deliveries come from another thread, so the messages must not be counted before this
  // returns true.
  ASSERT_TRUE(bus::WaitForDeliveries(5000));

  std::lock_guard<std::mutex> guard(listener.lock);
  ASSERT_EQ(listener.messages.size(), 4u);
  const Received& suite = listener.messages[0];
  EXPECT_EQ(suite.type, "torvex.SuiteMessage.x");
  EXPECT_EQ(suite.appId, "App");
  EXPECT_EQ(suite.appVersion, "2.0");
  EXPECT_EQ(suite.scope, kMessageScopeMachine);
  EXPECT_TRUE(suite.suite);
  EXPECT_EQ(suite.payloadSize, 7u);
  EXPECT_EQ(suite.payload, payload + std::string(1, '\0'));
  EXPECT_FALSE(listener.messages[1].suite);
  EXPECT_EQ(listener.messages[1].appVersion, "");
  EXPECT_EQ(listener.messages[2].payloadSize, 1u);
  EXPECT_EQ(listener.messages[3].type, "response.type");
  EXPECT_EQ(listener.messages[3].appId, "XORMDESK");
  for (const Received& received : listener.messages) EXPECT_NE(received.thread, std::this_thread::get_id());
  ITorvexMessageDispatcher::ReleaseInstance(dispatcher);
}

TEST_F(Torvex, RemovingAListenerWaitsForItsDeliveryAndEndsItsCalls) {
  ITorvexMessageDispatcher* dispatcher = Configured();
  RecordingListener listener;
  ASSERT_EQ(dispatcher->AddListener(&listener), kTorvexMessageSuccess);
  listener.block.store(true);
  bus::Deliver({"slow", "App", "1", kMessageScopeSession, true, "x"});
  // Polls for at most 500 * 10 ms, 5 seconds, until the delivery is inside OnMessage; removing the
  // listener earlier would not show the wait.
  for (int i = 0; i < 500 && !listener.entered.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(listener.entered.load());
  // Blocks until the running OnMessage is done. That is what lets an owner destroy the listener
  // afterwards, since no later delivery reaches it.
  EXPECT_EQ(dispatcher->RemoveListener(&listener), kTorvexMessageSuccess);
  EXPECT_TRUE(listener.finished.load()) << "RemoveListener returned while the listener ran";
  EXPECT_EQ(dispatcher->RemoveListener(&listener), kTorvexMessageInvalidArgument);
  listener.block.store(false);
  bus::Deliver({"later", "App", "1", kMessageScopeSession, true, "y"});
  ASSERT_TRUE(bus::WaitForDeliveries(5000));
  std::lock_guard<std::mutex> guard(listener.lock);
  // The slow message alone: the one delivered after the removal did not arrive.
  EXPECT_EQ(listener.messages.size(), 1u);
  ITorvexMessageDispatcher::ReleaseInstance(dispatcher);
}

TEST_F(Torvex, TheControllerAnswersWhatTheTestSetAndRecordsEveryQuestion) {
  ITorvexController* controller = nullptr;
  bus::FailControllerInstance(kTorvexControlUnavailable);
  EXPECT_EQ(ITorvexController::GetInstance(&controller), kTorvexControlUnavailable);
  EXPECT_EQ(controller, nullptr);
  bus::FailControllerInstance(kTorvexControlSuccess);
  ASSERT_EQ(ITorvexController::GetInstance(&controller), kTorvexControlSuccess);
  EXPECT_EQ(bus::ControllerReferences(), 1u);

  bus::AppAnswers desk;
  desk.running = true;
  desk.installed = true;
  desk.hasPath = true;
  desk.path = "/opt/norvane/desk";
  desk.launches = true;
  bus::SetAppAnswers("XORMDESK", desk);
  bus::SetTargetSpecifiers(true, {"ZVTA-11.0", "QUAXO-2"});

  EXPECT_TRUE(controller->IsAppRunning("XORMDESK", nullptr));
  EXPECT_FALSE(controller->IsAppRunning("NONE", nullptr));
  EXPECT_TRUE(controller->IsAppInstalled("XORMDESK", nullptr));
  EXPECT_TRUE(controller->LaunchApp("XORMDESK", true, "--quiet", nullptr));
  TorvexControlErrorCode error = -1;
  EXPECT_FALSE(controller->LaunchApp("NONE", false, "", &error));
  EXPECT_EQ(error, kTorvexControlNotFound);

  char* path = nullptr;
  ASSERT_TRUE(controller->GetAppPath("XORMDESK", &path, nullptr));
  EXPECT_STREQ(path, "/opt/norvane/desk");
  char* untouched = nullptr;
  EXPECT_FALSE(controller->GetAppPath("NONE", &untouched, nullptr));
  EXPECT_EQ(untouched, nullptr);
  char** specifiers = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(controller->GetTargetSpecifiers(&specifiers, &count, nullptr));
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(specifiers[1], "QUAXO-2");
  // One for the path and one for the specifier list, each with its own release call.
  EXPECT_EQ(bus::OutstandingControllerAllocations(), 2u);
  controller->ReleaseAppPath(path);
  controller->ReleaseTargetSpecifiers(specifiers, count);
  EXPECT_EQ(bus::OutstandingControllerAllocations(), 0u);
  bus::SetTargetSpecifiers(false, {});
  // The old pointer was released; null again, it shows that the failed call wrote nothing.
  specifiers = nullptr;
  EXPECT_FALSE(controller->GetTargetSpecifiers(&specifiers, &count, nullptr));
  EXPECT_EQ(specifiers, nullptr);

  std::vector<bus::ControllerCall> calls = bus::ControllerCalls();
  // Two each of IsAppRunning, LaunchApp, GetAppPath and GetTargetSpecifiers plus one
  // IsAppInstalled; questions answered with false count, releases do not. So indexes 3 and 4 are
  // the launches and 7 is the first specifier request.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[0].operation, "IsAppRunning");
  EXPECT_EQ(calls[0].productCode, "XORMDESK");
  EXPECT_EQ(calls[3].operation, "LaunchApp");
  EXPECT_TRUE(calls[3].focus);
  EXPECT_EQ(calls[3].commandLine, "--quiet");
  EXPECT_TRUE(calls[3].errorArgumentNull);
  EXPECT_FALSE(calls[4].errorArgumentNull);
  EXPECT_EQ(calls[7].operation, "GetTargetSpecifiers");
  ITorvexController::ReleaseInstance(controller);
  EXPECT_EQ(bus::ControllerReferences(), 0u);
}

}  // namespace
