// Names the calling thread for debuggers and the system's thread lists. On Windows this would
// raise the debugger's thread-naming exception; here the platform layer's
// SetThreadDescription does the naming (cut to the system's 15 bytes). Kept in the header so
// that it needs nothing linked beyond the platform layer.
#pragma once

#include <string>

#include "win32posix/win32.h"

namespace kadrel::thread {

// `name` is zero-terminated UTF-8; null does nothing. Never fails.
inline void SetThreadName(const char* name) {
  if (name == nullptr) return;
  int units = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  if (units <= 0) return;
  std::u16string wide(static_cast<size_t>(units), u'\0');
  if (::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), units) <= 0) return;
  ::SetThreadDescription(::GetCurrentThread(), wide.c_str());
}

}  // namespace kadrel::thread
