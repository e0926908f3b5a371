#include "kadrel/impl/UTF8Codec.h"

namespace kadrel::impl {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

int64_t EncodeUTF8(const char16_t* units, int64_t count, uint8_t* buffer, int64_t size, int64_t* bytesWritten) {
  int64_t in = 0;
  int64_t out = 0;
  while (in < count) {
    // Runs of ASCII, the common text, one byte per unit without the general checks.
    if (buffer != nullptr) {
      while (in < count && out < size && units[in] < 0x80) buffer[out++] = static_cast<uint8_t>(units[in++]);
    } else {
      while (in < count && units[in] < 0x80) {
        ++in;
        ++out;
      }
    }
    if (in == count) break;
    uint32_t value = units[in];
    int64_t taken = 1;
    if (IsHighSurrogate(value) && in + 1 < count && IsLowSurrogate(units[in + 1])) {
      value = 0x10000 + ((value - 0xD800) << 10) + (units[in + 1] - 0xDC00u);
      taken = 2;
    }
    int needed = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    if (buffer != nullptr) {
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

int64_t DecodeUTF8(const uint8_t* bytes, int64_t count, char16_t* buffer, int64_t size, int64_t* unitsWritten) {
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
    int available = 0;
    while (available < trailing && in + 1 + available < count && IsContinuation(bytes[in + 1 + available])) ++available;
    uint32_t value;
    int64_t length;
    if (available < trailing && in + 1 + available < count) {
      // Broken by a byte that is not a continuation: only the lead and its continuations belong.
      value = kReplacement;
      length = 1 + available;
    } else if (available < trailing) {
      break;  // cut off by the end of the input
    } else {
      value = lead & (0x3Fu >> trailing);
      for (int i = 1; i <= trailing; ++i) value = (value << 6) | (bytes[in + i] & 0x3Fu);
      length = 1 + trailing;
      if (value < kMinimum[trailing] || (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF) value = kReplacement;
    }
    int units = value > 0xFFFF ? 2 : 1;
    if (buffer != nullptr) {
      if (out + units > size) break;
      if (units == 2) {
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
