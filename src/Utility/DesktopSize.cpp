/*
 * Queries the desktop window on each call, so a changed resolution shows in the next result.
 */
#include "Utility/DesktopSize.h"

#include "win32posix/win32.h"

namespace quaxo::utility {

DesktopRect DesktopSize() {
  RECT rect{};
  if (!::GetWindowRect(::GetDesktopWindow(), &rect)) rect = RECT{};
  return DesktopRect{0, 0, static_cast<int32_t>(rect.right), static_cast<int32_t>(rect.bottom)};
}

}  // namespace quaxo::utility
