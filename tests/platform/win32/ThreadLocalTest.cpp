/*
 * Checks that TLS and FLS values belong to the thread that set them, and that an FLS clean-up also
 * runs at the end of a plain std::thread. CountCleanup reports through two globals, which the test
 * reads only after joining the threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win32posix/win32.h"

namespace {

std::atomic<int> g_cleanups{0};
std::atomic<void*> g_cleanedValue{nullptr};

void WINAPI CountCleanup(PVOID value) {
  g_cleanedValue = value;
  ++g_cleanups;
}

TEST(ThreadLocal, CleanupRunsAtEndOfThreadsItDidNotStart) {
  DWORD slot = FlsAlloc(CountCleanup);
  ASSERT_NE(slot, FLS_OUT_OF_INDEXES);
  int marker = 0;
  std::thread([&] { ASSERT_TRUE(FlsSetValue(slot, &marker)); }).join();
  std::thread([&] { EXPECT_EQ(FlsGetValue(slot), nullptr); }).join();  // never set: no clean-up
  EXPECT_EQ(g_cleanups.load(), 1);
  EXPECT_EQ(g_cleanedValue.load(), &marker);
  EXPECT_TRUE(FlsFree(slot));
}

TEST(ThreadLocal, ValuesArePerThread) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 0;
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  std::thread([&] { EXPECT_EQ(TlsGetValue(slot), nullptr); }).join();
  EXPECT_EQ(TlsGetValue(slot), &mine);
  // A successful TlsGetValue resets the last error, which lets callers tell a stored null from a
  // failure.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  TlsFree(slot);
}

TEST(ThreadLocal, MainThreadIdIsProcessId) {
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentProcessId()) << "gtest runs tests on the main thread";
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentProcessId());
}

}  // namespace
