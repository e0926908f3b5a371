// Per-monitor DPI: the types and values of the functions that Windows 8.1 and Windows 10 added,
// which code looks up at run time with GetProcAddress ("SetThreadDpiAwarenessContext" and
// "EnableNonClientDpiScaling" in "user32.dll", "GetProcessDpiAwareness" and "GetDpiForMonitor" in
// "shcore.dll"). The layer does not offer them: GetProcAddress finds none of the four, so windows
// behave as DPI-unaware, unless a test switches them on (Win32PosixTestEnablePerMonitorDpi in
// win32posix/testing.h). No function is declared here for that reason.
#pragma once

#include "win32posix/types.h"

WIN32POSIX_DECLARE_HANDLE(DPI_AWARENESS_CONTEXT);
#define DPI_AWARENESS_CONTEXT_UNAWARE (reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<intptr_t>(-1)))
#define DPI_AWARENESS_CONTEXT_SYSTEM_AWARE (reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<intptr_t>(-2)))
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE (reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<intptr_t>(-3)))
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<intptr_t>(-4)))
#define DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED (reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<intptr_t>(-5)))

typedef enum PROCESS_DPI_AWARENESS {
  PROCESS_DPI_UNAWARE = 0,
  PROCESS_SYSTEM_DPI_AWARE = 1,
  PROCESS_PER_MONITOR_DPI_AWARE = 2
} PROCESS_DPI_AWARENESS;

typedef enum MONITOR_DPI_TYPE {
  MDT_EFFECTIVE_DPI = 0,
  MDT_ANGULAR_DPI = 1,
  MDT_RAW_DPI = 2,
  MDT_DEFAULT = MDT_EFFECTIVE_DPI
} MONITOR_DPI_TYPE;

// The signatures of the four functions, as the callers cast GetProcAddress's result.
typedef DPI_AWARENESS_CONTEXT(WINAPI* SetThreadDpiAwarenessContextProc)(DPI_AWARENESS_CONTEXT context);
typedef BOOL(WINAPI* EnableNonClientDpiScalingProc)(HWND window);
typedef HRESULT(WINAPI* GetProcessDpiAwarenessProc)(HANDLE process, PROCESS_DPI_AWARENESS* awareness);
typedef HRESULT(WINAPI* GetDpiForMonitorProc)(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);
