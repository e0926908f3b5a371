// Functions that build an exception (message and back trace) and throw it. "format" is a
// format of kadrel::util::FormatV with its arguments.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "kadrel/data/ZKRange.h"

namespace kadrel {
class IZKType;
}
namespace kadrel::data {
class IZKString;
}

namespace kadrel::base {

[[noreturn]] void Throw(const data::IZKString* message);
[[noreturn]] void ThrowException(const char* format, ...);
[[noreturn]] void ThrowNullPtr();
[[noreturn]] void ThrowOutOfMemory();
[[noreturn]] void ThrowIllegalArgument(const char* format, ...);
[[noreturn]] void ThrowIllegalState(const char* format, ...);
[[noreturn]] void ThrowOutOfRange(const char* format, ...);
[[noreturn]] void ThrowUnsupportedOperation(const char* format, ...);
// "Cannot cast <%&> to <%@>": the object's class and the target type's class name.
[[noreturn]] void ThrowBadCast(const std::type_info& target, const IZKType* object);
// "Index out of bounds %d  [%d:%d]": the index, the span's location and its end.
[[noreturn]] void ThrowIndexOutOfBounds(int64_t index, data::ZKRange span);
[[noreturn]] void ThrowBadIndex(int64_t index, int64_t length);
// The index is the range's location when it lies outside [0, length], else the range's end
// (INT64_MAX when the end does not fit 64 bits).
[[noreturn]] void ThrowBadRange(data::ZKRange range, int64_t length);
// "length < 0" for a negative length, else ZKNullPtr (a null pointer with a positive length).
[[noreturn]] void ThrowBadLength(int64_t length, const void* pointer);
// "size < 0"
[[noreturn]] void ThrowNegativeSize();

// Throws "Index out of bounds" unless 0 <= index < length.
inline void CheckIndex(int64_t index, int64_t length) {
  if (index < 0 || index >= length) ThrowBadIndex(index, length);
}
// Throws as ThrowBadLength does for a negative length or a null pointer with a positive length.
inline void CheckLength(int64_t length, const void* pointer) {
  if (length < 0 || (length > 0 && pointer == nullptr)) ThrowBadLength(length, pointer);
}
// Throws "Index out of bounds" unless the range lies within [0, length].
inline void CheckRange(data::ZKRange range, int64_t length) {
  if (range.location < 0 || range.length < 0 || range.location > length || range.length > length - range.location)
    ThrowBadRange(range, length);
}

}  // namespace kadrel::base
