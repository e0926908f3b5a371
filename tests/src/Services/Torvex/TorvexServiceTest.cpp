#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Internal/AsyncEventManager.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Torvex/TorvexService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/HostRecords.h"
#include "tests/src/MessagePump.h"
#include "tests/src/Services/Torvex/BusPeers.h"
#include "torvex/TorvexTesting.h"

namespace {

namespace bus = norvane::torvex::api5::test;
using quaxo::services::torvex::TorvexEndPoint;
using quaxo::services::torvex::TorvexMessageRecord;
using quaxo::services::torvex::TorvexService;

// One call of a listener. The message is held by value so it can be checked after the callback,
// and the thread id shows where the callback ran.
struct Delivery {
  std::string listener;
  TorvexMessageRecord message;
  std::thread::id thread;
};
std::vector<Delivery> g_deliveries;
// Borrowed: Start sets it from a local reference that ends on return, so it is usable only as long
// as the locator keeps the service alive.
TorvexService* g_service = nullptr;

// The context is the listener's name.
void Listener(const TorvexMessageRecord* message, void* context) {
  g_deliveries.push_back({static_cast<const char*>(context), *message, std::this_thread::get_id()});
}
// Does the same as Listener but has another address, so a removal can match type and context while
// missing on the function.
void OtherListener(const TorvexMessageRecord* message, void* context) { Listener(message, context); }

// Arrays instead of literals, because the context is a non-const pointer. Its address is part of
// what identifies a registration.
char g_first[] = "first";
char g_second[] = "second";

// Two contexts in one array, so their order is known: the first removes the second.
char g_pair[2] = {'r', 'v'};

// The call is recorded before the removal, so g_deliveries shows who ran. Only the 'r' context
// removes, and it takes out the 'v' registration while the delivery that would reach it is still
// in progress.
void RemovingListener(const TorvexMessageRecord* message, void* context) {
  char* which = static_cast<char*>(context);
  g_deliveries.push_back({std::string(1, *which), *message, std::this_thread::get_id()});
  if (which == &g_pair[0]) g_service->RemoveTorvexMessageListener(message->type.c_str(), &RemovingListener, &g_pair[1]);
}

// The first of the pair empties the whole table, as a deactivation during a delivery would.
void EmptyingListener(const TorvexMessageRecord* message, void* context) {
  char* which = static_cast<char*>(context);
  g_deliveries.push_back({std::string(1, *which), *message, std::this_thread::get_id()});
  if (which == &g_pair[0]) g_service->Deactivate(nullptr);
}

// The fixed appId and version are relied on by the test that compares the copied record field by
// field.
bus::Message BusMessage(const std::string& type, const std::string& payload = "") {
  bus::Message message;
  message.type = type;
  message.appId = "PHXS";
  message.appVersion = "1.0";
  message.payload = payload;
  return message;
}

// Leaves scope at the record's own default, which the tests using this helper do not look at.
TorvexMessageRecord Record(const char* type, const char* appId = "", const char* appVersion = "",
                           const std::string& payload = "") {
  TorvexMessageRecord message;
  message.type = type;
  message.appId = appId;
  message.appVersion = appVersion;
  message.payload = payload;
  return message;
}

class TorvexServiceTest : public ::testing::Test {
 protected:
  TorvexServiceTest() {
    bus::ResetBus();
    bus::ResetController();
    g_deliveries.clear();
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    zorbel::test::RegisterBusPeers(locator.Get(), &host.hostData);
  }
  ~TorvexServiceTest() override {
    locator.Reset(nullptr);
    zorbel::test::PumpMessages();
    g_service = nullptr;
    bus::ResetBus();
    bus::ResetController();
  }

  // Registering activates: the bus stand-in's state must be set before.
  void Start() {
    kadrel::ZKRef<TorvexService> service;
    TorvexService::Create(service.Out());
    locator->RegisterService(quaxo::services::torvex::ITorvexService::ServiceKey(), service.Get());
    g_service = service.Get();
  }

  // Through the stand-in's delivery thread; nothing reaches the listeners before the loop turns.
  void DeliverAndPump(const bus::Message& message) {
    size_t before = g_deliveries.size();
    bus::Deliver(message);
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(bus::WaitForDeliveries(5000));
    EXPECT_EQ(g_deliveries.size(), before);
    zorbel::test::PumpMessages();
  }

  // Declared first and therefore destroyed last, so it outlasts the other members. In the same way
  // host outlives the locator whose environment was created from its data.
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  zorbel::test::HostRecords host;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
};

TEST_F(TorvexServiceTest, RegistrationIsASetPerTypeAndRefusesNulls) {
  Start();
  EXPECT_FALSE(g_service->AddTorvexMessageListener(nullptr, &Listener, g_first));
  EXPECT_FALSE(g_service->AddTorvexMessageListener("t", nullptr, g_first));
  EXPECT_FALSE(g_service->RemoveTorvexMessageListener(nullptr, &Listener, g_first));
  EXPECT_FALSE(g_service->RemoveTorvexMessageListener("t", nullptr, g_first));
  EXPECT_TRUE(g_service->AddTorvexMessageListener("t", &Listener, g_first));
  // The repeated add is answered with true but creates no second entry, as the single delivery of
  // "abc" below shows.
  EXPECT_TRUE(g_service->AddTorvexMessageListener("t", &Listener, g_first));
  // No entry exists for this type, so the call succeeds without reaching the trace that reports a
  // count.
  EXPECT_TRUE(g_service->RemoveTorvexMessageListener("never", &Listener, g_first));
  EXPECT_FALSE(log->Has("TRACE TorvexService::RemoveTorvexMessageListener: removed 0 elements"));
  // Here the type is known but the function differs. The table is searched, 0 elements are
  // removed, and the answer is still true.
  EXPECT_TRUE(g_service->RemoveTorvexMessageListener("t", &OtherListener, g_first));
  EXPECT_TRUE(log->Has("TRACE TorvexService::RemoveTorvexMessageListener: removed 0 elements"));

  DeliverAndPump(BusMessage("t", "abc"));
  // Nobody listens for this type, so the total stays at the one delivery before it.
  DeliverAndPump(BusMessage("unheard"));
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].message.payload, "abc");

  EXPECT_TRUE(g_service->RemoveTorvexMessageListener("t", &Listener, g_first));
  EXPECT_TRUE(log->Has("TRACE TorvexService::RemoveTorvexMessageListener: removed 1 elements"));
  DeliverAndPump(BusMessage("t"));
  EXPECT_EQ(g_deliveries.size(), 1u);
}

TEST_F(TorvexServiceTest, BusMessagesReachListenersOnTheSetUpThreadOnlyWhenTheLoopTurns) {
  Start();
  // Registered second before first, so call order can be told from registration order. The
  // language does not fix how the two arrays lie in memory, so the expected order is worked out
  // from their addresses.
  g_service->AddTorvexMessageListener("t", &Listener, g_second);
  g_service->AddTorvexMessageListener("t", &Listener, g_first);
  DeliverAndPump(BusMessage("t", "x"));
  ASSERT_EQ(g_deliveries.size(), 2u);
  // Same function: ascending context order.
  const bool firstIsLower = reinterpret_cast<uintptr_t>(g_first) < reinterpret_cast<uintptr_t>(g_second);
  EXPECT_EQ(g_deliveries[0].listener, firstIsLower ? "first" : "second");
  for (const Delivery& delivery : g_deliveries) EXPECT_EQ(delivery.thread, std::this_thread::get_id());
}

TEST_F(TorvexServiceTest, TheRecordCopiesTheMessageAndOnlyASuiteMessagesPayload) {
  Start();
  g_service->AddTorvexMessageListener("t", &Listener, g_first);
  // The four-byte payload has a zero in the middle and one at the end, so a copy made as a C
  // string would stop after "a". The last case is no suite message, and its payload is expected to
  // be dropped.
  struct Case {
    bool suite;
    std::string payload;
    std::string expected;
  } cases[] = {
      {true, std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
      {true, "", ""},
      {true, "z", "z"},
      {false, "ignored", ""},
  };
  for (const Case& c : cases) {
    bus::Message message = BusMessage("t", c.payload);
    message.suite = c.suite;
    // Set to a definite value so that the check below shows the scope being carried over.
    message.scope = norvane::torvex::api5::kMessageScopeMachine;
    DeliverAndPump(message);
  }
  ASSERT_EQ(g_deliveries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TorvexMessageRecord& record = g_deliveries[i].message;
    EXPECT_EQ(record.payload, cases[i].expected) << i;
    EXPECT_EQ(record.type, "t");
    EXPECT_EQ(record.appId, "PHXS");
    EXPECT_EQ(record.appVersion, "1.0");
    EXPECT_EQ(record.scope, norvane::torvex::api5::kMessageScopeMachine);
  }
}

TEST_F(TorvexServiceTest, AListenerRemovedDuringADeliveryIsSkipped) {
  Start();
  // Although 'v' is registered first, 'r' has the lower address and runs first. By the time the
  // delivery gets to 'v' its registration is gone, so it is skipped with a warning and one
  // delivery remains.
  g_service->AddTorvexMessageListener("t", &RemovingListener, &g_pair[1]);
  g_service->AddTorvexMessageListener("t", &RemovingListener, &g_pair[0]);
  DeliverAndPump(BusMessage("t"));
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].listener, "r");
  bool warned = false;
  // rfind from position 0 tests whether the line begins with this text, so whatever follows
  // "function " is not compared.
  for (const std::string& line : log->Lines())
    warned |= line.rfind("WARN TorvexService::DispatchTorvexMessageLocally: (type \"t\", function ", 0) == 0;
  EXPECT_TRUE(warned);
}

TEST_F(TorvexServiceTest, ATableEmptiedDuringADeliveryStopsIt) {
  Start();
  // The lower context deactivates the service inside the callback. The remaining entry must then
  // be treated like a removed one, and the dispatch must end without touching the emptied table.
  g_service->AddTorvexMessageListener("t", &EmptyingListener, &g_pair[1]);
  g_service->AddTorvexMessageListener("t", &EmptyingListener, &g_pair[0]);
  DeliverAndPump(BusMessage("t"));
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_TRUE(
      log->Has("WARN TorvexService::DispatchTorvexMessageLocally: (type \"t\", function XXX, context XXX has "
               "been removed, ignore it!"));
  // The deactivation gave the bus back.
  EXPECT_EQ(bus::ListenerCount(), 0u);
  EXPECT_EQ(bus::DispatcherReferences(), 0u);
}

TEST_F(TorvexServiceTest, SendsFromTheOwnEndPointToTheEndPointsOfTheSameIdAndVersion) {
  // Two of the four end points are equal, and the others differ from them in either the version or
  // the id.
  bus::AddEndPoint("PHXS", "1.0");
  bus::AddEndPoint("PHXS", "2.0");
  bus::AddEndPoint("ILST", "1.0");
  bus::AddEndPoint("PHXS", "1.0");
  Start();
  // Both equal end points become destinations, so duplicates are not merged.
  EXPECT_TRUE(g_service->SendTorvexMessage(Record("a", "PHXS", "1.0", "raw"), false));
  // With true the payload is taken as Base64 and decoded before sending. The line break inside is
  // ignored: "aGVs" gives "hel" and "bG8=" gives "lo".
  EXPECT_TRUE(g_service->SendTorvexMessage(Record("b", "PHXS", "3.0", "aGVs\r\nbG8="), true));
  // An empty version is compared like any other text and is no wildcard, so nothing matches.
  EXPECT_TRUE(g_service->SendTorvexMessage(Record("c", "PHXS", ""), false));
  std::vector<bus::SentMessage> sent = bus::SentMessages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].type, "a");
  EXPECT_TRUE(sent[0].hasSource);
  EXPECT_EQ(sent[0].source, (bus::EndPointText{"TestHost", "2.0.0"}));
  EXPECT_EQ(sent[0].destinations, (std::vector<bus::EndPointText>{{"PHXS", "1.0"}, {"PHXS", "1.0"}}));
  EXPECT_EQ(sent[0].payload, "raw");
  // No match on id and version together: sent without destinations.
  EXPECT_TRUE(sent[1].destinations.empty());
  EXPECT_EQ(sent[1].payload, "hello");
  EXPECT_TRUE(sent[2].destinations.empty());
  // Each end point array obtained from the bus has been given back.
  EXPECT_EQ(bus::OutstandingEndPointArrays(), 0u);

  // A refused send is reported by the return value and by a log line that carries the bus's error
  // code.
  bus::FailSend(7);
  EXPECT_FALSE(g_service->SendTorvexMessage(Record("d"), false));
  EXPECT_TRUE(log->Has("ERROR TorvexService sends Torvex message d failed with error code 7"));
}

TEST_F(TorvexServiceTest, OnlyTheFirstSendWaitsForADispatcherThatIsNotReady) {
  bus::SetNotReadyFor(1000);
  Start();
  EXPECT_TRUE(g_service->SendTorvexMessage(Record("a"), false));
  // Six questions have five waits between them, hence the count of 5 below. After the sixth the
  // message is sent anyway.
  EXPECT_EQ(bus::ReadinessQuestions(), 6u);
  EXPECT_EQ(log->Count("INFO TorvexService ITorvexMessageDispatcher not ready, wait"), 5);
  EXPECT_TRUE(g_service->SendTorvexMessage(Record("b"), false));
  // The count has not moved: the second send goes out without asking again.
  EXPECT_EQ(bus::ReadinessQuestions(), 6u);
  EXPECT_EQ(bus::SentMessages().size(), 2u);
}

TEST_F(TorvexServiceTest, AReadyDispatcherIsAskedOnce) {
  Start();
  EXPECT_TRUE(g_service->SendTorvexMessage(Record("a"), false));
  EXPECT_EQ(bus::ReadinessQuestions(), 1u);
  EXPECT_EQ(log->Count("INFO TorvexService ITorvexMessageDispatcher not ready, wait"), 0);
}

TEST_F(TorvexServiceTest, EndPointsAndTheControllersAnswers) {
  bus::AddEndPoint("ILST", "3.0");
  bus::AddEndPoint("PHXS", "1.0");
  bus::SetAppAnswers("XORMDESK", {true, true, true, "/opt/desk", true});
  bus::SetTargetSpecifiers(true, {"ilst-3", "phxs-1"});
  Start();
  std::vector<TorvexEndPoint> all = g_service->GetEndPoints(true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].appId, "ILST");
  EXPECT_EQ(all[1].appVersion, "1.0");
  // With false the answer is the service's own end point, not one from the bus's list.
  std::vector<TorvexEndPoint> own = g_service->GetEndPoints(false);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].appId, "TestHost");
  EXPECT_EQ(own[0].appVersion, "2.0.0");

  EXPECT_TRUE(g_service->IsAppRunning("XORMDESK"));
  EXPECT_TRUE(g_service->IsAppInstalled("XORMDESK"));
  EXPECT_TRUE(g_service->LaunchApp("XORMDESK", true, "--x"));
  EXPECT_EQ(g_service->GetAppPath("XORMDESK"), "/opt/desk");
  // No answers were set for this id, which yields false here and an empty path below.
  EXPECT_FALSE(g_service->IsAppRunning("OTHER"));
  EXPECT_EQ(g_service->GetAppPath("OTHER"), "");
  EXPECT_EQ(g_service->GetTargetSpecifiers(), (std::vector<std::string>{"ilst-3", "phxs-1"}));
  bus::SetTargetSpecifiers(false, {"never"});
  EXPECT_TRUE(g_service->GetTargetSpecifiers().empty());

  EXPECT_EQ(bus::OutstandingControllerAllocations(), 0u);
  EXPECT_EQ(bus::OutstandingEndPointArrays(), 0u);
  for (const bus::ControllerCall& call : bus::ControllerCalls()) EXPECT_TRUE(call.errorArgumentNull) << call.operation;
  // Index 2 because the calls are recorded in order: the running and the installed question come
  // before the launch.
  bus::ControllerCall launch = bus::ControllerCalls()[2];
  EXPECT_EQ(launch.operation, "LaunchApp");
  EXPECT_TRUE(launch.focus);
  EXPECT_EQ(launch.commandLine, "--x");

  locator.Reset(nullptr);
  EXPECT_EQ(bus::ControllerReferences(), 0u);
  EXPECT_EQ(bus::DispatcherReferences(), 0u);
  EXPECT_EQ(bus::ListenerCount(), 0u);
}

TEST_F(TorvexServiceTest, RefusedBusPartsAreReportedAndAnswerNothing) {
  // Both failures are armed before Start, because activation is when the service asks for the two
  // instances.
  bus::FailControllerInstance(3);
  bus::FailDispatcherInstance(4);
  // Good answers and an end point are in place, so the empty results below can come only from the
  // missing controller and dispatcher.
  bus::SetAppAnswers("XORMDESK", {true, true, true, "/opt/desk", true});
  bus::AddEndPoint("PHXS", "1.0");
  Start();
  EXPECT_TRUE(log->Has("ERROR TorvexService creates ITorvexController failed with error code 3"));
  EXPECT_TRUE(log->Has("ERROR TorvexService creates ITorvexMessageDispatcher failed with error code 4"));
  EXPECT_FALSE(g_service->SendTorvexMessage(Record("t"), false));
  EXPECT_TRUE(g_service->GetEndPoints(true).empty());
  EXPECT_TRUE(g_service->GetEndPoints(false).empty());
  EXPECT_TRUE(g_service->GetTargetSpecifiers().empty());
  EXPECT_FALSE(g_service->IsAppRunning("XORMDESK"));
  EXPECT_FALSE(g_service->IsAppInstalled("XORMDESK"));
  EXPECT_FALSE(g_service->LaunchApp("XORMDESK", true, ""));
  EXPECT_EQ(g_service->GetAppPath("XORMDESK"), "");
  // The service did not try to call through the instances it failed to get.
  EXPECT_TRUE(bus::ControllerCalls().empty());
  EXPECT_EQ(bus::ReadinessQuestions(), 0u);
  // The listener table works without a bus.
  EXPECT_TRUE(g_service->AddTorvexMessageListener("t", &Listener, g_first));
}

TEST_F(TorvexServiceTest, AConfigurationInForceIsReadBackAndLogged) {
  bus::SetConfigInForce("Other", "9");
  Start();
  EXPECT_TRUE(log->Has("INFO ITorvexMessageDispatcher already configured with appId Other, appVersion 9"));
  // The configuration found in force wins: the own end point is "Other", where a fresh bus gives
  // "TestHost".
  std::vector<TorvexEndPoint> own = g_service->GetEndPoints(false);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].appId, "Other");
}

TEST_F(TorvexServiceTest, AMessageWhosePostIsRefusedIsNotLeaked) {
  Start();
  g_service->AddTorvexMessageListener("t", &Listener, g_first);
  // Deactivation of the posted-work service leaves the bus service without a window to post to.
  auto* manager = kadrel::base::CheckedCast<quaxo::internal::AsyncEventManager>(
      locator->GetService(quaxo::internal::IAsyncEventManager::ServiceKey()));
  manager->Deactivate(nullptr);
  // False means that nothing was queued, so pumping afterwards brings no delivery although a
  // listener is registered.
  EXPECT_FALSE(g_service->DispatchTorvexMessageLocallyAsync(Record("t")));
  zorbel::test::PumpMessages();
  EXPECT_TRUE(g_deliveries.empty());
}

}  // namespace
