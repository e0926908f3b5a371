/*
 * Checks that the desktop rectangle starts at the origin and has the default screen's size, then
 * that it stays usable with two monitors.
 */
#include <gtest/gtest.h>

#include "Utility/DesktopSize.h"
#include "win32posix/testing.h"

namespace {

TEST(DesktopSize, TheDesktopWindowsRightAndBottom) {
  quaxo::utility::DesktopRect size = quaxo::utility::DesktopSize();
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  EXPECT_EQ(size.width, 1920);
  EXPECT_EQ(size.height, 1080);
  // Two monitors side by side, the second one taller.
  Win32PosixTestMonitor monitors[2] = {
      {{0, 0, 1280, 800}, {0, 0, 1280, 760}, 96},
      {{1280, 0, 3200, 1200}, {1280, 0, 3200, 1160}, 96},
  };
  ASSERT_TRUE(Win32PosixTestSetMonitors(monitors, 2));
  size = quaxo::utility::DesktopSize();
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  EXPECT_GT(size.width, 0);
  EXPECT_GT(size.height, 0);
  // Null and 0 drop the two test monitors, which would otherwise stay set for later tests in the
  // same process.
  Win32PosixTestSetMonitors(nullptr, 0);
}

}  // namespace
