// Text helpers of the platform tests, whose paths and names are ASCII.
#pragma once

#include <string>

#include "win32posix/types.h"

namespace win32posix::test {

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) out += static_cast<char>(unit);
  return out;
}

// A Windows error constant as the DWORD that GetLastError returns, for comparisons.
constexpr DWORD Error(DWORD code) { return code; }

}  // namespace win32posix::test
