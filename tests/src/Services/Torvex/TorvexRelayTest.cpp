#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Zorbel.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "tests/src/HostRecords.h"
#include "tests/src/MessagePump.h"
#include "torvex/TorvexTesting.h"

namespace {

namespace bus = norvane::torvex::api5::test;

constexpr const char* kStatusType = "torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus";

struct Received {
  std::string type;
  int32_t scope;
  std::string appId;
  std::string data;
};
std::vector<Received> g_received;

// Copies the fields, so the checks can run after the callback has returned. A null appId or data
// is recorded as empty text.
void OnEvent(const ZorbelEvent* event, void*) {
  g_received.push_back({event->type, event->scope, event->appId != nullptr ? event->appId : "",
                        event->data != nullptr ? event->data : ""});
}

TEST(TorvexRelayTest, TheStatusMessageFromTheBusReachesAnApplicationEventListener) {
  bus::ResetBus();
  bus::ResetController();
  g_received.clear();
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::HostRecords records;
  ASSERT_EQ(ZorbelSetup(&records.hostData, &records.skin, 0), 0);
  ASSERT_EQ(ZorbelAddEventListener(kStatusType, &OnEvent, nullptr), 0);

  bus::Message status;
  status.type = kStatusType;
  status.appId = "QUELM";
  status.appVersion = "4.0";
  status.payload = "signed-in";
  bus::Deliver(status);
  ASSERT_TRUE(bus::WaitForDeliveries(5000));
  // At most 500 rounds with 10 ms pauses, about five seconds, and the loop ends at the first
  // event.
  for (int i = 0; i < 500 && g_received.empty(); ++i) {
    zorbel::test::PumpMessages();
    if (g_received.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].type, kStatusType);
  EXPECT_EQ(g_received[0].scope, ZorbelEventScope_APPLICATION);
  EXPECT_EQ(g_received[0].appId, "QUELM");
  // The payload is Base64 of "signed-in".
  EXPECT_EQ(g_received[0].data, "<data><payload>c2lnbmVkLWlu</payload></data>");

  ASSERT_EQ(ZorbelTerminate(), 0);
  EXPECT_EQ(bus::DispatcherReferences(), 0u);
  EXPECT_EQ(bus::ListenerCount(), 0u);
  bus::ResetBus();
}

}  // namespace
