// The display model: a list of monitors (by default one of 1920 x 1080 at 96 DPI), which a test
// may replace. Monitor handles are small numbers, valid until the layout changes.

#include <algorithm>
#include <cstdio>

#include "Internal.h"
#include "UserState.h"
#include "win32posix/testing.h"

using namespace win32posix::user;
using win32posix::Fail;

namespace {

// Handle of the monitor at index 0; the others follow by index, so the third is 0x00020003. The
// non-zero base keeps index 0 apart from the null handle that means no monitor.
constexpr uintptr_t kFirstMonitor = 0x00020001;

HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(kFirstMonitor + index); }

// The area two rectangles share. Right and bottom edges are exclusive, so rectangles that merely
// touch give 0. Both extents are tested before multiplying, because two negative ones would give a
// positive product.
int64_t Area(const RECT& a, const RECT& b) {
  int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

// Squared length of the gap between two rectangles, 0 on an axis where they overlap or touch. The
// pixel at (2000, 1100) against a 1920 x 1080 monitor at the origin gives 80 * 80 + 20 * 20 =
// 6800. The root is not needed, as results are only compared with each other.
int64_t Distance(const RECT& a, const RECT& b) {
  int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
  int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

// The caller holds the state lock. The largest overlap wins whatever the flags say, and at equal
// overlap the lower index; the flags decide only when nothing overlaps.
HMONITOR FromRectLocked(const RECT& rect, DWORD flags) {
  const auto& monitors = GetState().monitors;
  size_t best = 0;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    int64_t area = Area(rect, monitors[i].rect);
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  if (bestArea > 0) return MonitorHandle(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(0);
  if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  // `best` is still 0 here, so the search starts at 1; at equal distance the lower index stays.
  for (size_t i = 1; i < monitors.size(); ++i)
    if (Distance(rect, monitors[i].rect) < Distance(rect, monitors[best].rect)) best = i;
  return MonitorHandle(best);
}

}  // namespace

HMONITOR WINAPI MonitorFromWindow(HWND handle, DWORD flags) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // Without a window there is no rectangle to measure from, so "nearest" gives the primary
    // monitor too. The last error is set even when a monitor is returned.
    return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
  }
  RECT rect = ScreenRectLocked(window);
  // An empty window rectangle still lies somewhere: treat it as one pixel.
  if (rect.right <= rect.left) rect.right = rect.left + 1;
  if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
  return FromRectLocked(rect, flags);
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  // As edges are exclusive, x = 1920 belongs to a monitor that starts there, not to one that ends
  // there.
  return FromRectLocked(RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  // The caller sets cbSize beforehand: it tells which structure the memory holds, and only the
  // larger has room for a device name.
  if (info == nullptr || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW)))
    return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(GetState().lock);
  const auto& monitors = GetState().monitors;
  auto index = reinterpret_cast<uintptr_t>(monitor) - kFirstMonitor;
  // A handle below the base wraps around in the subtraction, so it is compared directly as well.
  if (reinterpret_cast<uintptr_t>(monitor) < kFirstMonitor || index >= monitors.size())
    return Fail<BOOL>(ERROR_INVALID_MONITOR_HANDLE, FALSE);
  info->rcMonitor = monitors[index].rect;
  info->rcWork = monitors[index].work;
  info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    char name[CCHDEVICENAME];
    std::snprintf(name, sizeof name, "\\\\.\\DISPLAY%zu", static_cast<size_t>(index + 1));
    WCHAR* device = reinterpret_cast<MONITORINFOEXW*>(info)->szDevice;
    size_t i = 0;
    for (; name[i] != 0; ++i) device[i] = static_cast<WCHAR>(name[i]);
    device[i] = 0;
  }
  return TRUE;
}

BOOL WINAPI Win32PosixTestSetMonitors(const Win32PosixTestMonitor* monitors, UINT count) {
  if (count > 0 && monitors == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  State& state = GetState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.monitors.clear();
  for (UINT i = 0; i < count; ++i)
    state.monitors.push_back(Monitor{monitors[i].rect, monitors[i].work, monitors[i].dpi});
  // A count of 0 brings the default monitor back. The list thus stays non-empty, which the lookups
  // falling back to index 0 rely on.
  if (state.monitors.empty()) state.monitors.push_back(Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96});
  return TRUE;
}

namespace win32posix::user {

// On an unknown handle this leaves `*dpi` untouched and sets no last error.
bool MonitorDpi(HMONITOR monitor, UINT* dpi) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  const auto& monitors = GetState().monitors;
  auto value = reinterpret_cast<uintptr_t>(monitor);
  if (value < kFirstMonitor || value - kFirstMonitor >= monitors.size()) return false;
  *dpi = monitors[value - kFirstMonitor].dpi;
  return true;
}

}  // namespace win32posix::user
