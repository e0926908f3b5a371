/*
 * Checks events, waits and handles with real threads: waiters block on events or descriptors, the
 * test thread signals them, and the returned index, the wake count and the state left afterwards
 * show what a wait consumed. Values written by a waiter are read after its join or through
 * atomics. A wait of zero time serves as a probe, and on an auto-reset event the probe itself
 * takes the signal. One test changes the layer's time-out scale and sets it to 1 before it ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// The waits return DWORD; the cast gives the constant the same type for EXPECT_EQ.
constexpr DWORD kTimeout = static_cast<DWORD>(WAIT_TIMEOUT);

// Waits (without a time limit on a slow machine) until `condition` holds.
template <typename Condition>
void WaitUntil(Condition condition) {
  while (!condition()) Sleep(1);
}

TEST(Wait, AutoResetEventWakesExactlyOneOfTwoWaiters) {
  // The second argument picks manual reset and the third the initial state, so this event resets
  // itself and starts unset.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      ++woken;
    });
  }
  // If no waiter has arrived yet, the event stays set and the first one to come takes it, so the
  // start order of the threads does not matter.
  ASSERT_TRUE(SetEvent(event));
  WaitUntil([&] { return woken.load() == 1; });
  Sleep(50);  // time for a wrongly woken second waiter to show
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), kTimeout) << "the woken waiter consumed the event";
  // Frees the remaining waiter; without a second set the joins would block for good.
  ASSERT_TRUE(SetEvent(event));
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken.load(), 2);
  CloseHandle(event);
}

TEST(Wait, EverySetOfAnAutoResetEventIsTakenByOneWaiter) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The event comes first, so taking it returns WAIT_OBJECT_0, while stop returns WAIT_OBJECT_0 +
  // 1 and ends the loop. stop is manual-reset because one set has to release all four threads.
  HANDLE both[2] = {event, stop};
  constexpr int kSets = 2000;
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) ++taken;
    });
  }
  // Each set waits until the one before was taken, because setting an event that is already set
  // adds nothing and two quick sets could count as one.
  for (int set = 1; set <= kSets; ++set) {
    SetEvent(event);
    while (taken.load() < set) SwitchToThread();  // a lost wake-up would hang here
  }
  SetEvent(stop);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(taken.load(), kSets) << "no set was taken twice";
  CloseHandle(event);
  CloseHandle(stop);
}

TEST(Wait, ManualResetEventWakesAllWaiters) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      ++woken;
    });
  }
  // Waiters that arrive after this call pass as well, since a manual-reset event stays set until
  // it is reset.
  ASSERT_TRUE(SetEvent(event));
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "still set";
  CloseHandle(event);
}

TEST(Wait, WaitAnyReportsTheLowestSignalledIndex) {
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  struct Case {
    std::vector<int> set;
    DWORD expected;
  } cases[] = {
      {{}, kTimeout},
      {{1}, WAIT_OBJECT_0 + 1},
      {{2}, WAIT_OBJECT_0 + 2},
      {{0, 2}, WAIT_OBJECT_0 + 0},
      {{2, 1}, WAIT_OBJECT_0 + 1},
  };
  // Array position decides, not the order of the sets: {2, 1} sets event 2 first, yet the wait
  // reports index 1.
  for (const Case& c : cases) {
    for (int index : c.set) SetEvent(events[index]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), c.expected);
    // A wait-any takes only the event it reports. After {0, 2} event 2 is still set and would leak
    // into the next case.
    for (HANDLE event : events) ResetEvent(event);
  }
  for (HANDLE event : events) CloseHandle(event);
}

TEST(Wait, WaitAnyWakesWithTheIndexOfTheEventSet) {
  HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, events, FALSE, INFINITE); });
  // Gives the waiter time to block, so that the set normally has to wake a sleeping wait; the
  // expected result is the same if the set comes first.
  Sleep(20);
  SetEvent(events[1]);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), kTimeout) << "consumed by the wait";
  for (HANDLE event : events) CloseHandle(event);
}

TEST(Wait, WaitAllTakesEveryObjectAtOnceOrNone) {
  HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {automatic, manual};
  SetEvent(automatic);
  // Only the auto-reset event is set, so the wait times out. The probe after it takes that event,
  // which leaves it unset for the second half.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), kTimeout);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0) << "a failed wait-all consumes nothing";

  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, INFINITE); });
  SetEvent(automatic);
  // The pause lets the waiter meet a half-satisfied set: it has to leave automatic alone until
  // manual is set too.
  Sleep(20);
  SetEvent(manual);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), kTimeout) << "the auto-reset event was taken";
  // The wait-all was satisfied by this event but does not reset it.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  CloseHandle(automatic);
  CloseHandle(manual);
}

TEST(Wait, TimeOutIs258AndWaitsAtLeastTheTime) {
  EXPECT_EQ(WAIT_TIMEOUT, 258);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 30), 258u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  HANDLE two[2] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, two, FALSE, 5), 258u) << "wait-any may name an object twice";
  CloseHandle(event);
}

TEST(Wait, TestInterfaceShortensTimeOuts) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Win32PosixTestSetTimeoutScale(0.0001);
  EXPECT_EQ(Win32PosixTestGetTimeoutScale(), 0.0001);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 100000), kTimeout);
  // The bound lies far above the scaled wait and below the unscaled one, so a slow machine does
  // not fail the test.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(50)) << "100 s scaled to 10 ms";
  Win32PosixTestSetTimeoutScale(0);  // ignored
  EXPECT_EQ(Win32PosixTestGetTimeoutScale(), 0.0001);
  // Back to real time, so that tests running later in the process get the time-outs they ask for.
  Win32PosixTestSetTimeoutScale(1);
  CloseHandle(event);
}

TEST(Wait, FailuresSetTheWindowsCodes) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  struct Case {
    const char* what;
    HANDLE handle;
  } invalid[] = {
      {"null", nullptr},
      {"closed", closed},
      {"never issued", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffc))},
      {"process pseudo handle", GetCurrentProcess()},
      {"thread pseudo handle", GetCurrentThread()},
  };
  // Each handle is tried alone and then behind a valid, unset event, so a single bad entry has to
  // fail the whole array.
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.what);
    // Clears the last error, so that a code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE pair[2] = {event, c.handle};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The pseudo handles stop here because CloseHandle accepts them, as the end of this test
    // checks.
    if (c.handle == GetCurrentProcess() || c.handle == GetCurrentThread()) continue;
    EXPECT_FALSE(SetEvent(c.handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ResetEvent(c.handle));
    EXPECT_FALSE(CloseHandle(c.handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }

  // One slot above the limit lets the same array serve for the counts 0, MAXIMUM_WAIT_OBJECTS + 1
  // and 2. Its entries all name one event, which is an error for a wait-all only.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE& handle : many) handle = event;
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(2, many, TRUE, 0), WAIT_FAILED) << "wait-all of one object twice";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  CloseHandle(event);
}

TEST(Wait, ClosingADuplicateKeepsTheObject) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_NE(duplicate, event);
  ASSERT_TRUE(CloseHandle(duplicate));
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  // The first duplicate is closed, so a new one is made for the reverse case: closing the original
  // and going on through the duplicate.
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
  // The event is still set from above, being manual-reset, so this reset has something to clear.
  ASSERT_TRUE(ResetEvent(duplicate));
  EXPECT_EQ(WaitForSingleObject(event, 0), kTimeout) << "both handles reach one object";
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(SetEvent(duplicate));
  EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0);
  CloseHandle(duplicate);
}

TEST(Wait, AWaitKeepsItsObjectWhenTheHandleIsClosed) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
  std::atomic<bool> waiting{false};
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    waiting = true;
    result = WaitForSingleObject(event, INFINITE);
  });
  WaitUntil([&] { return waiting.load(); });
  // The flag is raised just before the wait starts, so the pause gives the thread time to get into
  // it before the handle is closed.
  Sleep(20);
  CloseHandle(event);
  // The closed handle no longer reaches the object, so the duplicate has to signal it.
  SetEvent(duplicate);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(duplicate);
}

// A descriptor object stands in for a process handle (a pidfd): signalled for good once the
// descriptor is readable, and mixed with events in one wait.
TEST(Wait, DescriptorObjectsMixWithEvents) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  HANDLE descriptor = Win32PosixTestCreateDescriptorWaitable(pipeEnds[0]);
  ASSERT_NE(descriptor, nullptr);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pair[2] = {descriptor, event};

  EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 10), kTimeout);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, pair, FALSE, INFINITE); });
  Sleep(20);
  SetEvent(event);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1) << "an event wakes a wait that polls descriptors";

  // result still holds WAIT_OBJECT_0 + 1 from the first wait, so an old value cannot pass the
  // check below.
  std::thread allWaiter([&] { result = WaitForMultipleObjects(2, pair, TRUE, INFINITE); });
  Sleep(20);
  ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
  Sleep(20);
  SetEvent(event);
  allWaiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);

  char byte;
  // Empties the pipe, so the descriptor is no longer readable and the checks below pass only
  // through the remembered state.
  ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
  EXPECT_EQ(WaitForSingleObject(descriptor, 0), WAIT_OBJECT_0) << "stays signalled once it was";
  // The wait-all took the event, so the descriptor alone has to end this wait without a time
  // limit.
  EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, INFINITE), WAIT_OBJECT_0);
  CloseHandle(descriptor);
  CloseHandle(event);
  close(pipeEnds[1]);
}

TEST(Wait, DescriptorTurningReadableWakesAWait) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  HANDLE descriptor = Win32PosixTestCreateDescriptorWaitable(pipeEnds[0]);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The descriptor comes second here, so its wake-up is reported as index 1.
  HANDLE pair[2] = {event, descriptor};
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, pair, FALSE, INFINITE); });
  Sleep(20);
  close(pipeEnds[1]);  // end of file polls readable, as a pidfd does when its process ends
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
  CloseHandle(descriptor);
  CloseHandle(event);
}

}  // namespace
