/*
 * Turns a printf-style format and its arguments into an owned message and throws it with a result
 * code. The variadic functions finish their argument list before they throw, since control does
 * not come back to them afterwards.
 */
#include "ZorbelException.h"

#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::internal {
namespace {

// Owned rather than autoreleased: the exception may be raised where no pool is pushed.
kadrel::ZKRef<kadrel::data::IZKString> FormatMessage(const char* format, va_list arguments) {
  kadrel::ZKRef<kadrel::data::IZKString> message;
  kadrel::data::FormatStringV(message.Out(), format, arguments);
  return message;
}

[[noreturn]] void Raise(ZorbelErrorCode code, const kadrel::ZKRef<kadrel::data::IZKString>& message) {
  throw ZorbelException(code, message.Get());
}

}  // namespace

ZorbelException::ZorbelException(ZorbelErrorCode code, const kadrel::data::IZKString* message)
    : kadrel::base::ZKException(message), m_code(code) {}

// Never returns normally, and the argument list stays the caller's, who must arrange for va_end on
// the way out.
void ThrowZorbelExceptionV(ZorbelErrorCode code, const char* format, va_list arguments) {
  Raise(code, FormatMessage(format, arguments));
}

void ThrowZorbelException(ZorbelErrorCode code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  kadrel::ZKRef<kadrel::data::IZKString> message;
  // Formatting can itself throw; va_end must still run in the function that called va_start.
  try {
    message = FormatMessage(format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
  Raise(code, message);
}

void CheckOrThrow(bool condition, ZorbelErrorCode code, const char* format, ...) {
  // Returns before any formatting, though the caller has already evaluated the arguments.
  if (condition) return;
  va_list arguments;
  va_start(arguments, format);
  kadrel::ZKRef<kadrel::data::IZKString> message;
  try {
    message = FormatMessage(format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
  Raise(code, message);
}

}  // namespace quaxo::internal
