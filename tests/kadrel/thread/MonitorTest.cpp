/*
 * Tests a monitor that can be entered for the address of any object. ZKSynchronized enters on
 * construction and leaves on destruction, entries by the same thread nest, and WaitFor gives up
 * every entry until a notification or the time limit. The tests use second threads to see from
 * outside whether the monitor is held, with shared flags changed under the lock so that no wake-up
 * is missed. The last test looks at the records behind the monitors and their reuse.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kadrel/thread/IZKMonitor.h"
#include "kadrel/thread/MonitorRecord.h"
#include "kadrel/thread/ZKSynchronized.h"

namespace {

using kadrel::thread::ZKSynchronized;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Another thread that tries to enter the monitor of an object; joined when it ends.
class Contender {
 public:
  explicit Contender(const void* object)
      : m_thread([this, object] {
          ZKSynchronized lock(object);
          // Reached only once the constructor above has got the monitor.
          m_entered = true;
        }) {}
  // Blocks until the thread has entered, so the test must leave its own entries before a Contender
  // goes out of scope.
  ~Contender() { m_thread.join(); }

  // Polls the flag every 5 ms. False means only "not yet": the thread keeps trying, and a later
  // call can return true.
  bool EnteredWithin(double seconds) {
    auto start = Clock::now();
    while (!m_entered && SecondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_entered;
  }

 private:
  std::atomic<bool> m_entered{false};
  // Must stay declared after m_entered: members are initialised in declaration order, and the
  // thread may set the flag as soon as it starts.
  std::thread m_thread;
};

TEST(Monitor, GuardForNullDoesNothing) {
  ZKSynchronized lock(nullptr);
  auto start = Clock::now();
  // A real wait would take five seconds, well over the limit checked below.
  lock.WaitFor(5.0);
  lock.NotifyAll();
  EXPECT_LT(SecondsSince(start), 1.0);
}

TEST(Monitor, WaitTimesConvertToMilliseconds) {
  EXPECT_EQ(kadrel::thread::WaitMilliseconds(0.5), 500u);
  EXPECT_EQ(kadrel::thread::WaitMilliseconds(0.0), 0u);
  // 2147483.647 s is 2147483647 ms, the largest signed 32-bit value. The next case would be
  // 3000000000 ms, above that, and becomes an endless wait.
  EXPECT_EQ(kadrel::thread::WaitMilliseconds(2147483.647), 2147483647u);
  EXPECT_EQ(kadrel::thread::WaitMilliseconds(3000000.0), INFINITE);
}

TEST(Monitor, ExcludesOtherThreadsUntilEveryEntryIsLeft) {
  int object = 0;
  // Made with new so that each entry can be left at a chosen point instead of at the end of the
  // scope.
  auto* outer = new ZKSynchronized(&object);
  auto* inner = new ZKSynchronized(&object);
  Contender contender(&object);
  EXPECT_FALSE(contender.EnteredWithin(0.1));
  delete inner;
  EXPECT_FALSE(contender.EnteredWithin(0.1)) << "still held once";
  delete outer;
  EXPECT_TRUE(contender.EnteredWithin(10.0));
}

TEST(Monitor, WaitReleasesEveryEntryAndTakesThemBack) {
  int object = 0;
  std::atomic<bool> notified{false};
  auto* outer = new ZKSynchronized(&object);
  auto* inner = new ZKSynchronized(&object);
  std::thread notifier([&] {
    // Can enter only if WaitFor gave up both entries; were one kept, the loop below would never
    // end.
    ZKSynchronized lock(&object);
    notified = true;
    lock.NotifyAll();
  });
  while (!notified) inner->WaitFor(10.0);
  notifier.join();
  delete inner;
  Contender contender(&object);
  EXPECT_FALSE(contender.EnteredWithin(0.1)) << "the wait must give back both entries";
  delete outer;
  EXPECT_TRUE(contender.EnteredWithin(10.0));
}

TEST(Monitor, NotifyAllWakesEveryWaiter) {
  int object = 0;
  constexpr int kWaiters = 4;
  std::atomic<int> waiting{0};
  std::atomic<int> woken{0};
  // A plain bool is enough because it is read and written only with the monitor held. The counters
  // are atomic since they are also read outside it.
  bool go = false;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      ZKSynchronized lock(&object);
      ++waiting;
      while (!go) lock.WaitFor(30.0);
      ++woken;
    });
  }
  while (waiting < kWaiters) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    // Each waiter counts itself while holding the monitor and lets go only in WaitFor. Once the
    // count is 4 and this entry succeeds, all four are waiting.
    ZKSynchronized lock(&object);
    go = true;
    lock.NotifyAll();
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken.load(), kWaiters);
}

TEST(Monitor, WaitWithoutNotificationLastsItsTime) {
  int object = 0;
  ZKSynchronized lock(&object);
  lock.NotifyAll();  // nobody waits: must leave nothing signalled behind
  auto start = Clock::now();
  lock.WaitFor(0.2);
  // Slightly below 0.2 to allow for timer granularity.
  EXPECT_GE(SecondsSince(start), 0.18);
}

// A waiter whose time ran out while another was notified must not leave the wake-up signalled,
// or every later wait on the object would return at once.
TEST(Monitor, WakeUpIsResetWhenTheLastWaiterLeavesHoweverItWoke) {
  for (int round = 0; round < 10; ++round) {
    int object = 0;
    std::atomic<int> inside{0};
    bool notified = false;
    std::thread patient([&] {
      ZKSynchronized lock(&object);
      ++inside;
      while (!notified) lock.WaitFor(30.0);
    });
    std::thread hasty([&] {
      ZKSynchronized lock(&object);
      ++inside;
      lock.WaitFor(0.02);
    });
    while (inside < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      ZKSynchronized lock(&object);                                // both are inside WaitFor now
      // The monitor stays held during the sleep, so the hasty waiter runs out of time but cannot
      // return from WaitFor before the notification is sent.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the hasty one times out
      notified = true;
      lock.NotifyAll();
    }
    patient.join();
    hasty.join();
    ZKSynchronized lock(&object);
    auto start = Clock::now();
    // Nobody notifies any more, so this wait must last its full time; a signal left over from the
    // round would end it at once.
    lock.WaitFor(0.1);
    EXPECT_GE(SecondsSince(start), 0.08) << "round " << round;
  }
}

TEST(Monitor, RecordsAreMadeAsNeededAndKeptForReuse) {
  int objects[6] = {};
  std::vector<ZKSynchronized*> locks;
  // Six different addresses held at the same time need six records.
  for (int& object : objects) locks.push_back(new ZKSynchronized(&object));
  int32_t whileLocked = kadrel::thread::MonitorRecord::CountForTesting();
  // At least six, not exactly: records kept from earlier tests may be counted as well.
  EXPECT_GE(whileLocked, 6);
  for (auto* lock : locks) delete lock;
  EXPECT_EQ(kadrel::thread::MonitorRecord::CountForTesting(), whileLocked);
  int other = 0;
  { ZKSynchronized lock(&other); }
  EXPECT_EQ(kadrel::thread::MonitorRecord::CountForTesting(), whileLocked) << "a free record is reused";
}

}  // namespace
