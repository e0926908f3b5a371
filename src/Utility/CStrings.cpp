/*
 * Both bounded copies check their arguments, measure the source no further than the result depends
 * on, and leave the writing to CopyCounted.
 */
#include "Utility/CStrings.h"

#include <cstring>

#include "kadrel/data/IZKString.h"

namespace quaxo::utility {

namespace {

// The length of `text`, or `limit` when no terminator comes within it.
size_t LengthWithin(const char* text, size_t limit) {
  const void* end = std::memchr(text, 0, limit);
  return end == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(end) - text);
}

// Needs a size of at least 1, which both callers check. With size 4, "abc" has length 3 and fits;
// "abcd" has length 4, leaves no room for the terminator and is cut to "abc".
int CopyCounted(char* buffer, size_t size, const char* source, size_t length) {
  if (length >= size) {
    std::memcpy(buffer, source, size - 1);
    buffer[size - 1] = '\0';
    return kBoundedCopyCut;
  }
  std::memcpy(buffer, source, length);
  buffer[length] = '\0';
  return kBoundedCopyDone;
}

}  // namespace

int BoundedCopy(char* buffer, size_t size, const char* source) {
  if (buffer == nullptr) return kBoundedCopyBadArgument;
  if (source == nullptr || size == 0) {
    if (size > 0) buffer[0] = '\0';
    return kBoundedCopyBadArgument;
  }
  // The buffer size is limit enough: a length equal to it already means a cut.
  return CopyCounted(buffer, size, source, LengthWithin(source, size));
}

int BoundedCopyCount(char* buffer, size_t size, const char* source, size_t count) {
  if (buffer == nullptr) return count == 0 && size == 0 ? kBoundedCopyDone : kBoundedCopyBadArgument;
  if (source == nullptr || size == 0) {
    if (size > 0) buffer[0] = '\0';
    return kBoundedCopyBadArgument;
  }
  // With size 4 and count 2, "abcd" measures 2 and gives "ab" as done, not as cut.
  return CopyCounted(buffer, size, source, LengthWithin(source, count < size ? count : size));
}

int64_t BoundedStrlen(const char* text) {
  constexpr size_t kLimit = 2147483647;
  if (text == nullptr) return 0;
  for (size_t i = 0; i < kLimit; ++i)
    if (text[i] == '\0') return static_cast<int64_t>(i);
  // The caller cannot tell this result from an empty or null text.
  return 0;
}

char* DuplicateCString(const kadrel::data::IZKString* string) {
  const char* text = string == nullptr ? "" : string->UTF8String();
  // A zero character inside the string ends the copy there.
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace quaxo::utility
