#include <time.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "win32posix/testing.h"
#include "win32posix/timing.h"

namespace {

// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr ULONGLONG kEpochDifferenceSeconds = 11644473600ULL;

// The current time, broken down by `breakDown` (localtime_r or gmtime_r).
void FillSystemTime(tm* (*breakDown)(const time_t*, tm*), LPSYSTEMTIME time) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields{};
  breakDown(&now.tv_sec, &fields);
  time->wYear = static_cast<WORD>(fields.tm_year + 1900);
  time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  time->wDay = static_cast<WORD>(fields.tm_mday);
  time->wHour = static_cast<WORD>(fields.tm_hour);
  time->wMinute = static_cast<WORD>(fields.tm_min);
  time->wSecond = static_cast<WORD>(fields.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

// Set by tests only. A copy behind an atomic pointer, so a reader never sees a half-written time.
std::atomic<const SYSTEMTIME*> g_fixedLocalTime{nullptr};

timespec Monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
  if (const SYSTEMTIME* fixed = g_fixedLocalTime.load(std::memory_order_acquire)) {
    *time = *fixed;
    return;
  }
  FillSystemTime(localtime_r, time);
}

void WINAPI GetSystemTime(LPSYSTEMTIME time) { FillSystemTime(gmtime_r, time); }

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  ULONGLONG intervals = (static_cast<ULONGLONG>(now.tv_sec) + kEpochDifferenceSeconds) * 10000000ULL +
                        static_cast<ULONGLONG>(now.tv_nsec) / 100;
  time->dwLowDateTime = static_cast<DWORD>(intervals);
  time->dwHighDateTime = static_cast<DWORD>(intervals >> 32);
}

ULONGLONG WINAPI GetTickCount64(void) {
  timespec now = Monotonic();
  return static_cast<ULONGLONG>(now.tv_sec) * 1000ULL + static_cast<ULONGLONG>(now.tv_nsec) / 1000000ULL;
}

DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  timespec now = Monotonic();
  count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

void WINAPI Win32PosixTestSetLocalTime(const SYSTEMTIME* time) {
  // Old copies are kept, reachable: another thread may still be reading one. Tests set the
  // clock only a few times.
  static std::mutex mutex;
  static std::deque<SYSTEMTIME>* copies = new std::deque<SYSTEMTIME>;
  const SYSTEMTIME* copy = nullptr;
  if (time != nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    copy = &copies->emplace_back(*time);
  }
  g_fixedLocalTime.store(copy, std::memory_order_release);
}
