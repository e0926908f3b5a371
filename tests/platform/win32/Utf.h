// UTF-8 <-> UTF-16 for the platform tests, through the layer's own conversions.
#pragma once

#include <string>

#include "win32posix/text.h"

namespace win32posix_test {

// Passing -1 makes the call convert and count the terminator, which the resize drops; a failed
// call gives an empty string.
inline std::u16string Utf16(const std::string& text) {
  std::u16string out(text.size() + 1, u'\0');
  int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
  out.resize(length > 0 ? static_cast<size_t>(length) - 1 : 0);
  return out;
}

inline std::string Utf8(const std::u16string& text) {
  // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair takes four for its two
  // units.
  std::string out(text.size() * 3 + 1, '\0');
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(length > 0 ? static_cast<size_t>(length) - 1 : 0);
  return out;
}

}  // namespace win32posix_test
