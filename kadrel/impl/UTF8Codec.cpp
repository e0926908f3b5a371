/*
 * Translates between UTF-16 units and UTF-8 bytes in one forward pass each way, keeping no state
 * between calls. Both directions hold one input and one output position and move them past a
 * sequence only when its whole result fits, so a caller can resume at the returned input count.
 * With a null buffer the same loop runs without writing and ignores the size, so counting and
 * converting agree on the length.
 */
#include "kadrel/impl/UTF8Codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kadrel::impl {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Copies the ASCII units that `units` starts with, at most `count`, one byte each; returns how
// many. Eight at a time where the processor has SSE2: most text is ASCII.
int64_t CopyASCII(const char16_t* units, int64_t count, uint8_t* buffer) {
  int64_t done = 0;
#if defined(__SSE2__)
  // A unit is ASCII when none of these upper nine bits is set.
  const __m128i notASCII = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
  for (; done + 8 <= count; done += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + done));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(block, notASCII), _mm_setzero_si128());
    // Each unit gives two mask bits, so 0xFFFF means that all eight are ASCII. Otherwise the loop
    // below copies the ASCII units that come before the first other one.
    if (_mm_movemask_epi8(ascii) != 0xFFFF) break;
    // Only the low eight bytes are stored, so nothing is written past buffer + count.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer + done), _mm_packus_epi16(block, block));
  }
#endif
  for (; done < count && units[done] < 0x80; ++done) buffer[done] = static_cast<uint8_t>(units[done]);
  return done;
}

}  // namespace

int64_t EncodeUTF8(const char16_t* units, int64_t count, uint8_t* buffer, int64_t size, int64_t* bytesWritten) {
  int64_t in = 0;
  int64_t out = 0;
  while (in < count) {
    // Runs of ASCII, the common text, one byte per unit without the general checks.
    if (buffer != nullptr) {
      // Limited by both the units and the room left: with 10 units and 4 free bytes at most 4 are
      // copied. When the room ends first, the size check further down ends the loop.
      const int64_t copied = CopyASCII(units + in, count - in < size - out ? count - in : size - out, buffer + out);
      in += copied;
      out += copied;
    } else {
      while (in < count && units[in] < 0x80) {
        ++in;
        ++out;
      }
    }
    if (in == count) break;
    uint32_t value = units[in];
    int64_t taken = 1;
    // A surrogate without its partner is not joined and is encoded as a three-byte value;
    // DecodeUTF8 turns such bytes into U+FFFD.
    if (IsHighSurrogate(value) && in + 1 < count && IsLowSurrogate(units[in + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as
      // F0 9F 98 80.
      value = 0x10000 + ((value - 0xD800) << 10) + (units[in + 1] - 0xDC00u);
      taken = 2;
    }
    int needed = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    if (buffer != nullptr) {
      // A sequence is written whole or not at all, so the output never ends inside one.
      if (out + needed > size) break;
      uint8_t* p = buffer + out;
      switch (needed) {
        case 1:
          p[0] = static_cast<uint8_t>(value);
          break;
        case 2:
          p[0] = static_cast<uint8_t>(0xC0 | (value >> 6));
          p[1] = static_cast<uint8_t>(0x80 | (value & 0x3F));
          break;
        case 3:
          // Four bits go into the lead and six into each following byte: 0x20AC becomes E2 82 AC.
          p[0] = static_cast<uint8_t>(0xE0 | (value >> 12));
          p[1] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
          p[2] = static_cast<uint8_t>(0x80 | (value & 0x3F));
          break;
        default:
          p[0] = static_cast<uint8_t>(0xF0 | (value >> 18));
          p[1] = static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F));
          p[2] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
          p[3] = static_cast<uint8_t>(0x80 | (value & 0x3F));
      }
    }
    out += needed;
    in += taken;
  }
  if (bytesWritten != nullptr) *bytesWritten = out;
  return in;
}

int64_t ASCIIPrefix(const uint8_t* bytes, int64_t count) {
  int64_t done = 0;
#if defined(__SSE2__)
  for (; done + 16 <= count; done += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done)));
    // Bit n of the mask belongs to byte n, so the trailing zero bits give the offset of the first
    // non-ASCII byte: a mask of 0x0020 adds 5.
    if (high != 0) return done + __builtin_ctz(static_cast<unsigned>(high));
  }
#endif
  while (done < count && bytes[done] < 0x80) ++done;
  return done;
}

int64_t DecodeUTF8(const uint8_t* bytes, int64_t count, char16_t* buffer, int64_t size, int64_t* unitsWritten) {
  // The smallest value that needs each number of trailing bytes, used to find over-long forms. C0
  // AF gives 0x2F, below the 0x80 for one trailing byte, and so becomes U+FFFD.
  static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
  int64_t in = 0;
  int64_t out = 0;
  while (in < count) {
    uint8_t lead = bytes[in];
    if (lead < 0xC0) {
      // ASCII, or a stray continuation byte taken as the unit of its own value.
      if (buffer != nullptr) {
        if (out >= size) break;
        buffer[out] = lead;
      }
      ++out;
      ++in;
      continue;
    }
    if (lead >= 0xF8) break;  // not decodable: left unconsumed
    int trailing = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // Counts the continuation bytes really present, which tells a broken sequence from one that
    // the input merely cuts off.
    int available = 0;
    while (available < trailing && in + 1 + available < count && IsContinuation(bytes[in + 1 + available])) ++available;
    uint32_t value;
    int64_t length;
    if (available < trailing && in + 1 + available < count) {
      // Broken by a byte that is not a continuation: only the lead and its continuations belong.
      value = kReplacement;
      // For E2 82 2F this is 2, and the 2F is then read as a character of its own.
      length = 1 + available;
    } else if (available < trailing) {
      // Left unconsumed, so the caller can pass these bytes again together with those that follow.
      break;  // cut off by the end of the input
    } else {
      // Keeps the 5, 4 or 3 value bits of the lead for 1, 2 or 3 trailing bytes. E2 82 AC starts
      // with 2, then gives 0x82 and 0x20AC.
      value = lead & (0x3Fu >> trailing);
      for (int i = 1; i <= trailing; ++i) value = (value << 6) | (bytes[in + i] & 0x3Fu);
      length = 1 + trailing;
      if (value < kMinimum[trailing] || (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF) value = kReplacement;
    }
    int units = value > 0xFFFF ? 2 : 1;
    if (buffer != nullptr) {
      // A surrogate pair is never split: with one unit of room left, its bytes stay unconsumed.
      if (out + units > size) break;
      if (units == 2) {
        // 0x1F600 less 0x10000 is 0xF600; its upper ten bits give D83D, its lower ten DE00.
        buffer[out] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        buffer[out + 1] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
      } else {
        buffer[out] = static_cast<char16_t>(value);
      }
    }
    out += units;
    in += length;
  }
  if (unitsWritten != nullptr) *unitsWritten = out;
  return in;
}

}  // namespace kadrel::impl
