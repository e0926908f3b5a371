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
#include "tests/src/MessagePump.h"

namespace {

using quaxo::services::torvex::TorvexMessageRecord;
using quaxo::services::torvex::TorvexService;

struct Delivery {
  std::string listener;
  std::string type;
  std::string payload;
  std::thread::id thread;
};
std::vector<Delivery> g_deliveries;
TorvexService* g_service = nullptr;

// The context is the listener's name.
void Listener(const TorvexMessageRecord* message, void* context) {
  g_deliveries.push_back(
      {static_cast<const char*>(context), message->type, message->payload, std::this_thread::get_id()});
}
void OtherListener(const TorvexMessageRecord* message, void* context) { Listener(message, context); }

char g_first[] = "first";
char g_second[] = "second";

// Two contexts in one array, so their order is known: the first removes the second.
char g_pair[2] = {'r', 'v'};

void RemovingListener(const TorvexMessageRecord* message, void* context) {
  char* which = static_cast<char*>(context);
  g_deliveries.push_back({std::string(1, *which), message->type, message->payload, std::this_thread::get_id()});
  if (which == &g_pair[0]) g_service->RemoveTorvexMessageListener(message->type.c_str(), &RemovingListener, &g_pair[1]);
}

// The first of the pair empties the whole table, as a deactivation during a delivery would.
void EmptyingListener(const TorvexMessageRecord* message, void* context) {
  char* which = static_cast<char*>(context);
  g_deliveries.push_back({std::string(1, *which), message->type, message->payload, std::this_thread::get_id()});
  if (which == &g_pair[0]) g_service->Deactivate(nullptr);
}

class TorvexServiceTest : public ::testing::Test {
 protected:
  TorvexServiceTest() {
    g_deliveries.clear();
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    kadrel::ZKRef<quaxo::internal::AsyncEventManager> manager;
    quaxo::internal::AsyncEventManager::Create(manager.Out());
    locator->RegisterService(quaxo::internal::IAsyncEventManager::ServiceKey(), manager.Get());
    kadrel::ZKRef<TorvexService> service;
    TorvexService::Create(service.Out());
    locator->RegisterService(quaxo::services::torvex::ITorvexService::ServiceKey(), service.Get());
    g_service = service.Get();
  }
  ~TorvexServiceTest() override {
    locator.Reset(nullptr);
    zorbel::test::PumpMessages();
    g_service = nullptr;
  }

  static TorvexMessageRecord Message(const char* type, const char* payload = "") {
    TorvexMessageRecord message;
    message.type = type;
    message.appId = "PHXS";
    message.appVersion = "1.0";
    message.payload = payload;
    return message;
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
};

TEST_F(TorvexServiceTest, RegistrationIsASetPerTypeAndRefusesNulls) {
  EXPECT_FALSE(g_service->AddTorvexMessageListener(nullptr, &Listener, g_first));
  EXPECT_FALSE(g_service->AddTorvexMessageListener("t", nullptr, g_first));
  EXPECT_FALSE(g_service->RemoveTorvexMessageListener(nullptr, &Listener, g_first));
  EXPECT_FALSE(g_service->RemoveTorvexMessageListener("t", nullptr, g_first));
  EXPECT_TRUE(g_service->AddTorvexMessageListener("t", &Listener, g_first));
  EXPECT_TRUE(g_service->AddTorvexMessageListener("t", &Listener, g_first));
  EXPECT_TRUE(g_service->RemoveTorvexMessageListener("never", &Listener, g_first));
  EXPECT_TRUE(g_service->RemoveTorvexMessageListener("t", &OtherListener, g_first));
  EXPECT_TRUE(log->Has("TRACE TorvexService::RemoveTorvexMessageListener: removed 0 elements"));

  g_service->ReceiveBusMessage(Message("t", "abc"));
  g_service->ReceiveBusMessage(Message("unheard"));
  zorbel::test::PumpMessages();
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].payload, "abc");

  EXPECT_TRUE(g_service->RemoveTorvexMessageListener("t", &Listener, g_first));
  g_service->ReceiveBusMessage(Message("t"));
  zorbel::test::PumpMessages();
  EXPECT_EQ(g_deliveries.size(), 1u);
}

TEST_F(TorvexServiceTest, MessagesFromABusThreadReachListenersOnTheSetUpThread) {
  g_service->AddTorvexMessageListener("t", &Listener, g_second);
  g_service->AddTorvexMessageListener("t", &Listener, g_first);
  std::thread bus([] {
    kadrel::base::AutoReleasePoolScope threadPool;
    g_service->ReceiveBusMessage(Message("t", std::string("a\0b", 3).c_str()));
  });
  bus.join();
  EXPECT_TRUE(g_deliveries.empty());
  zorbel::test::PumpMessages();
  ASSERT_EQ(g_deliveries.size(), 2u);
  // Same function: ascending context order.
  const bool firstIsLower = reinterpret_cast<uintptr_t>(g_first) < reinterpret_cast<uintptr_t>(g_second);
  EXPECT_EQ(g_deliveries[0].listener, firstIsLower ? "first" : "second");
  for (const Delivery& delivery : g_deliveries) EXPECT_EQ(delivery.thread, std::this_thread::get_id());
}

TEST_F(TorvexServiceTest, AListenerRemovedDuringADeliveryIsSkipped) {
  g_service->AddTorvexMessageListener("t", &RemovingListener, &g_pair[1]);
  g_service->AddTorvexMessageListener("t", &RemovingListener, &g_pair[0]);
  g_service->ReceiveBusMessage(Message("t"));
  zorbel::test::PumpMessages();
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].listener, "r");
  bool warned = false;
  for (const std::string& line : log->Lines())
    warned |= line.rfind("WARN TorvexService::DispatchTorvexMessageLocally: (type \"t\", function ", 0) == 0;
  EXPECT_TRUE(warned);
}

TEST_F(TorvexServiceTest, ATableEmptiedDuringADeliveryStopsIt) {
  g_service->AddTorvexMessageListener("t", &EmptyingListener, &g_pair[1]);
  g_service->AddTorvexMessageListener("t", &EmptyingListener, &g_pair[0]);
  g_service->ReceiveBusMessage(Message("t"));
  zorbel::test::PumpMessages();
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_TRUE(log->Has("WARN TorvexService::DispatchTorvexMessageLocally: (type \"t\", function XXX, context XXX has "
                       "been removed, ignore it!"));
}

TEST_F(TorvexServiceTest, WithoutTheBusLibraryTheQueriesAnswerNothing) {
  EXPECT_FALSE(g_service->SendTorvexMessage(Message("t"), false));
  EXPECT_TRUE(g_service->GetEndPoints(true).empty());
  EXPECT_TRUE(g_service->GetTargetSpecifiers().empty());
  EXPECT_FALSE(g_service->IsAppRunning("XORMDESK"));
  EXPECT_FALSE(g_service->IsAppInstalled("XORMDESK"));
  EXPECT_FALSE(g_service->LaunchApp("XORMDESK", true, ""));
  EXPECT_EQ(g_service->GetAppPath("XORMDESK"), "");
}

TEST_F(TorvexServiceTest, AMessageWhosePostIsRefusedIsNotLeaked) {
  g_service->AddTorvexMessageListener("t", &Listener, g_first);
  // Deactivation of the posted-work service leaves the bus service without a window to post to.
  auto* manager = kadrel::base::CheckedCast<quaxo::internal::AsyncEventManager>(
      locator->GetService(quaxo::internal::IAsyncEventManager::ServiceKey()));
  manager->Deactivate(nullptr);
  EXPECT_FALSE(g_service->DispatchTorvexMessageLocallyAsync(Message("t")));
  zorbel::test::PumpMessages();
  EXPECT_TRUE(g_deliveries.empty());
}

}  // namespace
