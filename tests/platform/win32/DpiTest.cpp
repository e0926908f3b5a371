/*
 * Checks that the per-monitor DPI functions of user32.dll and shcore.dll can be looked up while
 * Win32PosixTestEnablePerMonitorDpi is on and are absent otherwise, and what they answer when
 * called. One test walks a table of names through off, on and off again, so it needs the switch to
 * be off when it starts. The other fetches the functions by pointer and calls them against a
 * monitor layout it installs itself, so switch and layout must be set before the lookups and
 * queries.
 */
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

struct DpiFunction {
  const char* module;
  const char* name;
};
constexpr DpiFunction kDpiFunctions[] = {{"user32.dll", "SetThreadDpiAwarenessContext"},
                                         {"user32.dll", "EnableNonClientDpiScaling"},
                                         {"shcore.dll", "GetProcessDpiAwareness"},
                                         {"shcore.dll", "GetDpiForMonitor"}};

// The caller must name the right function type, since the cast accepts any pointer. With the
// switch off the lookup gives null, so turn it on before calling the result.
template <typename Function>
Function Find(const char* module, const char* name) {
  return reinterpret_cast<Function>(GetProcAddress(GetModuleHandleA(module), name));
}

TEST(PerMonitorDpi, AbsentUnlessSwitchedOnAndAbsentAgainAfter) {
  for (const DpiFunction& function : kDpiFunctions) {
    // Cleared each round so that the code read below comes from this lookup and not from the
    // previous one.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(GetModuleHandleA(function.module), function.name), nullptr) << function.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << function.name;
  }
  Win32PosixTestEnablePerMonitorDpi(TRUE);
  for (const DpiFunction& function : kDpiFunctions)
    EXPECT_NE(GetProcAddress(GetModuleHandleA(function.module), function.name), nullptr) << function.name;
  // A module loaded by name, as code holds "shcore.dll", finds them too.
  HMODULE shcore = LoadLibraryW(u"shcore.dll");
  ASSERT_NE(shcore, nullptr);
  EXPECT_NE(GetProcAddress(shcore, "GetDpiForMonitor"), nullptr);
  FreeLibrary(shcore);
  Win32PosixTestEnablePerMonitorDpi(FALSE);
  for (const DpiFunction& function : kDpiFunctions)
    EXPECT_EQ(GetProcAddress(GetModuleHandleA(function.module), function.name), nullptr) << function.name;
}

TEST(PerMonitorDpi, SwitchedOnTheyAnswerPerMonitorAwarenessAndTheLayoutsDpi) {
  Win32PosixTestEnablePerMonitorDpi(TRUE);
  // The monitors stand side by side and meet at x = 1920, so the point (100, 100) falls on the 96
  // DPI one and (2000, 100) on the 144 DPI one.
  const Win32PosixTestMonitor layout[] = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96},
                                          {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 144}};
  ASSERT_TRUE(Win32PosixTestSetMonitors(layout, 2));

  auto awareness = Find<GetProcessDpiAwarenessProc>("shcore.dll", "GetProcessDpiAwareness");
  PROCESS_DPI_AWARENESS value = PROCESS_DPI_UNAWARE;
  EXPECT_EQ(awareness(GetCurrentProcess(), &value), S_OK);
  EXPECT_EQ(value, PROCESS_PER_MONITOR_DPI_AWARE);
  EXPECT_EQ(awareness(nullptr, nullptr), E_INVALIDARG);

  auto dpiFor = Find<GetDpiForMonitorProc>("shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  EXPECT_EQ(dpiFor(MonitorFromPoint(POINT{100, 100}, MONITOR_DEFAULTTONULL), MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 96u);
  EXPECT_EQ(y, 96u);
  EXPECT_EQ(dpiFor(MonitorFromPoint(POINT{2000, 100}, MONITOR_DEFAULTTONULL), MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
  EXPECT_EQ(y, 144u);
  // Taken while the second monitor still exists; after the layout is withdrawn the handle must be
  // refused. The 7 put in x shows that the failed call leaves the output alone.
  HMONITOR stale = MonitorFromPoint(POINT{2000, 100}, MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(Win32PosixTestSetMonitors(nullptr, 0));
  x = 7;
  EXPECT_EQ(dpiFor(stale, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
  EXPECT_EQ(x, 7u);

  auto setContext = Find<SetThreadDpiAwarenessContextProc>("user32.dll", "SetThreadDpiAwarenessContext");
  DPI_AWARENESS_CONTEXT first = setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  EXPECT_NE(first, nullptr);
  // Each successful call returns the context it replaces, so this one hands back what the line
  // above set.
  EXPECT_EQ(setContext(DPI_AWARENESS_CONTEXT_UNAWARE), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  SetLastError(0);
  EXPECT_EQ(setContext(reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<intptr_t>(7))), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  auto nonClient = Find<EnableNonClientDpiScalingProc>("user32.dll", "EnableNonClientDpiScaling");
  HWND window = zorbel::test::MakeWindow();
  // Compared as a difference, so the test does not depend on earlier calls. The refused call on
  // the destroyed window must not add to it.
  UINT before = Win32PosixTestCountNonClientDpiScaling();
  EXPECT_TRUE(nonClient(window));
  EXPECT_EQ(Win32PosixTestCountNonClientDpiScaling(), before + 1);
  DestroyWindow(window);
  EXPECT_FALSE(nonClient(window));
  EXPECT_EQ(Win32PosixTestCountNonClientDpiScaling(), before + 1);
}

}  // namespace
