// The per-monitor DPI functions, which GetProcAddress finds only while a test has switched them
// on: a process here is DPI-unaware, as PLATFORM.md says, and the switch lets tests reach the
// per-monitor paths of code that looks these functions up at run time.

#include <atomic>
#include <cstring>
#include <mutex>

#include "Internal.h"
#include "UserState.h"
#include "win32posix/dpi.h"
#include "win32posix/testing.h"

using namespace win32posix::user;
using win32posix::Fail;

namespace {

std::atomic<bool> g_perMonitorDpi{false};
std::atomic<int> g_nonClientScalingCalls{0};

// What SetThreadDpiAwarenessContext gives back first: a process that reports per-monitor
// awareness starts its threads per-monitor aware.
thread_local DPI_AWARENESS_CONTEXT t_threadContext = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;

bool IsKnownContext(DPI_AWARENESS_CONTEXT context) {
  auto value = reinterpret_cast<intptr_t>(context);
  return value <= -1 && value >= -5;
}

DPI_AWARENESS_CONTEXT WINAPI SetThreadDpiAwarenessContextImpl(DPI_AWARENESS_CONTEXT context) {
  if (!IsKnownContext(context)) return Fail<DPI_AWARENESS_CONTEXT>(ERROR_INVALID_PARAMETER, nullptr);
  DPI_AWARENESS_CONTEXT previous = t_threadContext;
  t_threadContext = context;
  return previous;
}

BOOL WINAPI EnableNonClientDpiScalingImpl(HWND window) {
  if (!IsWindow(window)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  g_nonClientScalingCalls.fetch_add(1);
  return TRUE;
}

HRESULT WINAPI GetProcessDpiAwarenessImpl(HANDLE, PROCESS_DPI_AWARENESS* awareness) {
  if (awareness == nullptr) return E_INVALIDARG;
  *awareness = PROCESS_PER_MONITOR_DPI_AWARE;
  return S_OK;
}

// Every DPI type gives the monitor's one DPI: the layer has no physical sizes.
HRESULT WINAPI GetDpiForMonitorImpl(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY) {
  if (dpiX == nullptr || dpiY == nullptr || type < MDT_EFFECTIVE_DPI || type > MDT_RAW_DPI) return E_INVALIDARG;
  UINT dpi = 0;
  if (!win32posix::user::MonitorDpi(monitor, &dpi)) return E_INVALIDARG;
  *dpiX = dpi;
  *dpiY = dpi;
  return S_OK;
}

}  // namespace

namespace win32posix {

FARPROC PerMonitorDpiFunction(const char* name) {
  if (!g_perMonitorDpi.load()) return nullptr;
  if (std::strcmp(name, "SetThreadDpiAwarenessContext") == 0)
    return reinterpret_cast<FARPROC>(SetThreadDpiAwarenessContextImpl);
  if (std::strcmp(name, "EnableNonClientDpiScaling") == 0)
    return reinterpret_cast<FARPROC>(EnableNonClientDpiScalingImpl);
  if (std::strcmp(name, "GetProcessDpiAwareness") == 0) return reinterpret_cast<FARPROC>(GetProcessDpiAwarenessImpl);
  if (std::strcmp(name, "GetDpiForMonitor") == 0) return reinterpret_cast<FARPROC>(GetDpiForMonitorImpl);
  return nullptr;
}

}  // namespace win32posix

void WINAPI Win32PosixTestEnablePerMonitorDpi(BOOL enable) { g_perMonitorDpi.store(enable != FALSE); }

UINT WINAPI Win32PosixTestCountNonClientDpiScaling(void) { return static_cast<UINT>(g_nonClientScalingCalls.load()); }
