// Zero-terminated byte strings: bounded copies into a caller's fixed buffer, a bounded length,
// and an owned UTF-8 copy of a string object. No state; any thread may call. The copies never
// write past `size` bytes and never raise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kadrel::data {
class IZKString;
}

namespace quaxo::utility {

// Results of the bounded copies.
enum BoundedCopyResult : int {
  kBoundedCopyDone = 0,          // the whole text and its terminator fitted
  kBoundedCopyBadArgument = -1,  // null buffer or source, or a zero size
  kBoundedCopyCut = -2,          // the buffer filled first: cut to size - 1 bytes and terminated
};

// Copies `source` with its terminator. With a null source the buffer, when it has room,
// becomes the empty string.
int BoundedCopy(char* buffer, size_t size, const char* source);
// Copies at most `count` bytes of `source`, stopping at its terminator, and terminates. A count
// of 0 gives the empty string (and 0 for a null buffer of size 0).
int BoundedCopyCount(char* buffer, size_t size, const char* source, size_t count);
// 0 for null; at most 2147483647 bytes are looked at, and 0 when no terminator came by then.
int64_t BoundedStrlen(const char* text);
// UTF-8 copy of the string, zero-terminated, owned by the caller (delete[]); for null an array
// holding only the terminator.
char* DuplicateCString(const kadrel::data::IZKString* string);

}  // namespace quaxo::utility
