// The failure that code behind the exported interface reports to the host: a result code and
// a formatted message. Thrown by value; the exported functions' frame turns it into its code.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Zorbel.h"
#include "kadrel/base/ZKException.h"

namespace quaxo::internal {

class ZorbelException : public kadrel::base::ZKException {
 public:
  ZorbelException(ZorbelErrorCode code, const kadrel::data::IZKString* message);

  ZorbelErrorCode Code() const { return m_code; }

 private:
  ZorbelErrorCode m_code;
};

// Throws ZorbelException(code, formatted message) when `condition` is false.
void CheckOrThrow(bool condition, ZorbelErrorCode code, const char* format, ...);
[[noreturn]] void ThrowZorbelException(ZorbelErrorCode code, const char* format, ...);
[[noreturn]] void ThrowZorbelExceptionV(ZorbelErrorCode code, const char* format, va_list arguments);

}  // namespace quaxo::internal
