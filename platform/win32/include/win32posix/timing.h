// Clocks.
#pragma once

#include "win32posix/types.h"

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// Local time, to the millisecond.
WIN32POSIX_API void WINAPI GetLocalTime(LPSYSTEMTIME time);
WIN32POSIX_API void WINAPI GetSystemTime(LPSYSTEMTIME time);
// 100-nanosecond intervals since 1601-01-01 UTC.
WIN32POSIX_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
WIN32POSIX_API DWORD WINAPI GetTickCount(void);
WIN32POSIX_API ULONGLONG WINAPI GetTickCount64(void);
// A monotonic counter and its frequency (counts per second).
WIN32POSIX_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
WIN32POSIX_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
