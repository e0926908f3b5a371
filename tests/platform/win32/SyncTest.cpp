/*
 * Drives the critical section, one-time initialisation and event calls from real threads and
 * checks what each caller sees. Ownership is probed from short-lived threads that are joined
 * before their result is read. Exclusion and single running are shown by racing several threads
 * and comparing totals after the joins. Event state is read with zero-timeout waits, which return
 * at once but can themselves reset the event, so the order of the probes matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win32posix/win32.h"

namespace {

// Callers declare the record as a plain member.
struct Guarded {
  int before = 0;
  CRITICAL_SECTION section;
  // A plain int changed only while the section is held, so a failure to exclude can show up as
  // lost increments.
  int count = 0;
};

TEST(CriticalSection, IsRecursiveAndOwnedByOneThread) {
  Guarded guarded;
  InitializeCriticalSection(&guarded.section);
  EnterCriticalSection(&guarded.section);
  EnterCriticalSection(&guarded.section);
  EXPECT_TRUE(TryEnterCriticalSection(&guarded.section)) << "the owner may enter again";

  // The probe needs a thread of its own because a try by the owner succeeds. An entry it gains is
  // left at once, so probing does not change who holds the section.
  auto otherThreadEnters = [&] {
    BOOL entered = FALSE;
    std::thread([&] {
      entered = TryEnterCriticalSection(&guarded.section);
      if (entered) LeaveCriticalSection(&guarded.section);
    }).join();
    return entered;
  };
  EXPECT_FALSE(otherThreadEnters());
  LeaveCriticalSection(&guarded.section);
  LeaveCriticalSection(&guarded.section);
  // Three entries less two leaves is one, which still keeps the other thread out.
  EXPECT_FALSE(otherThreadEnters()) << "held until every entry is left";
  LeaveCriticalSection(&guarded.section);
  EXPECT_TRUE(otherThreadEnters());
  DeleteCriticalSection(&guarded.section);
}

TEST(CriticalSection, ExcludesOtherThreads) {
  Guarded guarded;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&guarded.section, 4000));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        EnterCriticalSection(&guarded.section);
        // The nested entry means the first leave below must not let another thread in. With 4
        // threads of 5000 rounds the total is 20000.
        EnterCriticalSection(&guarded.section);
        ++guarded.count;
        LeaveCriticalSection(&guarded.section);
        LeaveCriticalSection(&guarded.section);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(guarded.count, 20000);
  DeleteCriticalSection(&guarded.section);
}

std::atomic<int> g_onceRuns{0};
int g_onceValue = 0;

BOOL CALLBACK InitialiseOnce(PINIT_ONCE, PVOID parameter, PVOID* context) {
  ++g_onceRuns;
  g_onceValue = *static_cast<int*>(parameter);
  *context = &g_onceValue;
  return TRUE;
}

TEST(InitOnce, RunsOnceForRacingThreadsAndGivesTheContext) {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  int parameter = 7;
  std::vector<std::thread> threads;
  std::atomic<int> sawValue{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      PVOID context = nullptr;
      // A failed ASSERT ends only this thread's lambda, so the sawValue total of 8 shows that
      // every thread reached the end.
      ASSERT_TRUE(InitOnceExecuteOnce(&once, InitialiseOnce, &parameter, &context));
      ASSERT_EQ(context, &g_onceValue);
      if (*static_cast<int*>(context) == 7) ++sawValue;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(g_onceRuns.load(), 1);
  EXPECT_EQ(sawValue.load(), 8);
}

BOOL CALLBACK FailFirstTime(PINIT_ONCE, PVOID parameter, PVOID*) {
  int& calls = *static_cast<int*>(parameter);
  // The first call makes calls 1 and returns FALSE, so the once stays open. The second makes it 2
  // and completes the once, and the third execute succeeds without calling this.
  return ++calls > 1;
}

TEST(InitOnce, FailedFunctionRunsAgainNextTime) {
  INIT_ONCE once;
  InitOnceInitialize(&once);
  int calls = 0;
  EXPECT_FALSE(InitOnceExecuteOnce(&once, FailFirstTime, &calls, nullptr));
  EXPECT_TRUE(InitOnceExecuteOnce(&once, FailFirstTime, &calls, nullptr));
  EXPECT_TRUE(InitOnceExecuteOnce(&once, FailFirstTime, &calls, nullptr));
  EXPECT_EQ(calls, 2);
}

TEST(Event, InitialStateAndResetKinds) {
  struct Case {
    BOOL manualReset;
    BOOL initialState;
    DWORD firstProbe;
    DWORD secondProbe;
  } cases[] = {
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // a satisfied wait resets it
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // stays set until ResetEvent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manualReset << " initial " << c.initialState);
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.firstProbe);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondProbe);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event)) << "setting a set event changes nothing";
    // This wait already resets an auto-reset event, so for that kind the ResetEvent below must
    // succeed on an event that is not set.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST(Event, NamedEventsAreNotOffered) {
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"Name"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(event, nullptr);
  CloseHandle(event);
}

}  // namespace
