// Operating-system failures: the failing call's name, the error code and the system's text,
// raised as the class that the code maps to.
#pragma once

#include <cstdint>

#include "kadrel/base/ZKException.h"

namespace kadrel::system {

class ZKSysError : public base::ZKException {
 public:
  // `domain` is a fixed text: "Win32" or "Posix".
  ZKSysError(const data::IZKString* message, const char* domain, int32_t code)
      : ZKException(message), m_domain(domain), m_code(code) {}

  const char* Domain() const { return m_domain; }
  int32_t Code() const { return m_code; }

 private:
  const char* m_domain;
  int32_t m_code;
};

class ZKAccessDenied : public ZKSysError {
 public:
  using ZKSysError::ZKSysError;
};

// "%s() failed <%d: %S>" with the call's name, the code and the system's text for it.
[[noreturn]] void ThrowWin32Error(const char* function, int32_t code);
// The formatted text followed by " <%d: %S>".
[[noreturn]] void ThrowWin32ErrorFormat(int32_t code, const char* format, ...);
// "%s() failed <%d: %s>" with the runtime library's text for the number.
[[noreturn]] void ThrowPosixError(const char* function, int32_t number);
// ThrowPosixError with the runtime library's current error number.
[[noreturn]] void ThrowErrno(const char* function);
// The formatted text followed by " <%d: %s>".
[[noreturn]] void ThrowPosixErrorFormat(int32_t number, const char* format, ...);

// The system's text for a Win32 code without its trailing line break, "N/A" when it has none.
// `size` is in units and includes the terminator.
void Win32ErrorText(int32_t code, char16_t* buffer, int32_t size);
// The runtime library's text for an error number, "N/A" outside its table.
const char* PosixErrorText(int32_t number);

}  // namespace kadrel::system
