/*
 * Supplies the throwing side of the foundation's checks. A message is passed in, a literal, or
 * formatted into a builder; in the last case a ZKRef holds the string while the exception takes
 * its own Clone, so unwinding can release the local reference. The index and range functions all
 * end in ThrowOutOfRange, while a bad length or size ends in ThrowIllegalArgument or ThrowNullPtr.
 */
#include "kadrel/base/Throw.h"

#include <cstdarg>

#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Format.h"

namespace kadrel::base {
namespace {

template <class Exception>
[[noreturn]] void ThrowWith(const data::IZKString* message) {
  throw Exception(message);
}

}  // namespace

// Formats the message into a builder, then throws the exception with it.
#define KADREL_THROW_FORMATTED(Exception)                 \
  impl::UTF16BuilderT<255> builder;                       \
  KADREL_FORMAT_VARARGS(&builder, format);                \
  ZKRef<data::IZKString> message(builder.CreateString()); \
  throw Exception(message.Get())

void Throw(const data::IZKString* message) { ThrowWith<ZKException>(message); }

// The formatting is a macro, not a shared function, because a variable argument list can be
// started only inside the function that declares the ellipsis.
void ThrowException(const char* format, ...) { KADREL_THROW_FORMATTED(ZKException); }

void ThrowNullPtr() { ThrowWith<ZKNullPtr>(KADREL_LITERAL("")); }

void ThrowOutOfMemory() { ThrowWith<ZKOutOfMemory>(KADREL_LITERAL("Out of memory")); }

void ThrowIllegalArgument(const char* format, ...) { KADREL_THROW_FORMATTED(ZKIllegalArgument); }

void ThrowIllegalState(const char* format, ...) { KADREL_THROW_FORMATTED(ZKIllegalState); }

void ThrowOutOfRange(const char* format, ...) { KADREL_THROW_FORMATTED(ZKOutOfRange); }

void ThrowUnsupportedOperation(const char* format, ...) { KADREL_THROW_FORMATTED(ZKUnsupportedOperation); }

void ThrowBadCast(const std::type_info& target, const IZKType* object) {
  const data::IZKString* targetName = util::ClassName(target);
  impl::UTF16BuilderT<255> builder;
  util::Format(&builder, "Cannot cast <%&> to <%@>", object, targetName);
  ZKRef<data::IZKString> message(builder.CreateString());
  throw ZKBadCast(message.Get());
}

void ThrowIndexOutOfBounds(int64_t index, data::ZKRange span) {
  ThrowOutOfRange("Index out of bounds %lld  [%lld:%lld]", static_cast<long long>(index),
                  static_cast<long long>(span.location), static_cast<long long>(span.End()));
}

// Index 5 in a length of 5 reads "Index out of bounds 5  [0:5]": the second bound is itself not a
// valid index.
void ThrowBadIndex(int64_t index, int64_t length) { ThrowIndexOutOfBounds(index, {0, length}); }

void ThrowBadRange(data::ZKRange range, int64_t length) {
  // This call never returns, so below it the location lies in [0, length] and INT64_MAX -
  // range.location cannot overflow. With length 10, location 12 is reported as 12, while location
  // 4 with range length 8 is reported by its end, also 12.
  if (range.location < 0 || range.location > length) ThrowIndexOutOfBounds(range.location, {0, length});
  // An end past the 64-bit range is named as the largest index, not wrapped into a negative one.
  int64_t end = range.length > INT64_MAX - range.location ? INT64_MAX : range.End();
  ThrowIndexOutOfBounds(end, {0, length});
}

void ThrowBadLength(int64_t length, const void*) {
  // The sign is tested first, so a null pointer with a negative length is reported as a bad
  // length.
  if (length < 0) ThrowIllegalArgument("length < 0");
  ThrowNullPtr();
}

void ThrowNegativeSize() { ThrowIllegalArgument("size < 0"); }

}  // namespace kadrel::base
