// The one UTF-8 encoder and decoder of the library: the UTF-8 encoding, the builders, the
// string factories and the text reader all go through these functions.
//
// Decoding: a stray continuation byte 0x80-0xBF becomes the unit of its own value; an
// over-long form, a surrogate code point, a value above U+10FFFF and a lead byte followed by a
// byte that is not a continuation byte each become U+FFFD and consume only the bytes of their
// own sequence (a following '/' or '<' is decoded on its own). Decoding stops before a sequence
// cut off by the end of the input, before a lead byte 0xF8-0xFF, and when the buffer is full.
#pragma once

#include <cstdint>

namespace kadrel::impl {

// Returns the units consumed; a null buffer only counts (bytesWritten gets the total).
int64_t EncodeUTF8(const char16_t* units, int64_t count, uint8_t* buffer, int64_t size, int64_t* bytesWritten);
// Returns the bytes consumed; a null buffer only counts (unitsWritten gets the total).
int64_t DecodeUTF8(const uint8_t* bytes, int64_t count, char16_t* buffer, int64_t size, int64_t* unitsWritten);
// How many of the bytes, from the first, are ASCII.
int64_t ASCIIPrefix(const uint8_t* bytes, int64_t count);

}  // namespace kadrel::impl
