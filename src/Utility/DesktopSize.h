// The size of the desktop, for sizes that manifests give as screen percentages.
#pragma once

#include <cstdint>

namespace quaxo::utility {

struct DesktopRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// x and y 0; width and height the right and bottom of the desktop window's rectangle (all 0
// when the system gives no rectangle). Any thread may call.
DesktopRect DesktopSize();

}  // namespace quaxo::utility
