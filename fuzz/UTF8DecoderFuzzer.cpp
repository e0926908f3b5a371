// The one UTF-8 decoder (and its encoder) of the foundation, over any bytes.
//
// Properties: counting and decoding into a buffer of the counted size agree; a smaller buffer
// gets a prefix of the same units and nothing is written past it; the units are well-formed
// UTF-16; decoding stops only at a lead byte 0xF8-0xFF or a sequence cut by the end; encoding
// the units and decoding them again gives them back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "kadrel/impl/UTF8Codec.h"

namespace {

constexpr size_t kMaxInputBytes = 64 * 1024;

using kadrel::impl::DecodeUTF8;
using kadrel::impl::EncodeUTF8;
using zorbel::fuzz::Check;

// Exactly `count` elements, never null (also for zero), so ASan sees one unit too many.
template <typename T>
std::unique_ptr<T[]> Exact(int64_t count) {
  return std::unique_ptr<T[]>(new T[static_cast<size_t>(count)]);
}

bool IsWellFormed(const char16_t* units, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (units[i] >= 0xD800 && units[i] < 0xDC00) {
      if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) return false;
      ++i;
    } else if (units[i] >= 0xDC00 && units[i] < 0xE000) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const int64_t count = static_cast<int64_t>(size);

  int64_t total = -1;
  const int64_t counted = DecodeUTF8(data, count, nullptr, 0, &total);
  Check(counted >= 0 && counted <= count, "bytes consumed outside the input");
  Check(total >= 0 && total <= counted, "more units counted than bytes consumed");
  if (counted < count) {
    const uint8_t stop = data[counted];
    Check(stop >= 0xF8 || (stop >= 0xC0 && count - counted <= 3), "decoding stopped before a decodable byte");
  }

  auto units = Exact<char16_t>(total);
  int64_t written = -1;
  Check(DecodeUTF8(data, count, units.get(), total, &written) == counted, "decoding and counting consumed differently");
  Check(written == total, "decoding and counting gave different unit counts");
  Check(IsWellFormed(units.get(), written), "decoded units are not well-formed UTF-16");

  // A buffer that is too small: a prefix of the same units, in bounds.
  const int64_t small = total / 2;
  auto prefix = Exact<char16_t>(small);
  int64_t prefixWritten = -1;
  const int64_t prefixConsumed = DecodeUTF8(data, count, prefix.get(), small, &prefixWritten);
  Check(prefixWritten >= 0 && prefixWritten <= small && prefixConsumed <= counted, "small buffer overrun");
  Check(prefixWritten >= small - 1, "small buffer left more than a pair's room unused");
  Check(std::memcmp(prefix.get(), units.get(), static_cast<size_t>(prefixWritten) * sizeof(char16_t)) == 0,
        "small buffer is not a prefix of the whole decoding");

  // Encoding back: counting agrees with writing, and decoding that gives the same units.
  int64_t bytesNeeded = -1;
  Check(EncodeUTF8(units.get(), written, nullptr, 0, &bytesNeeded) == written, "encoder did not count every unit");
  auto encoded = Exact<uint8_t>(bytesNeeded);
  int64_t bytesWritten = -1;
  Check(EncodeUTF8(units.get(), written, encoded.get(), bytesNeeded, &bytesWritten) == written &&
            bytesWritten == bytesNeeded,
        "encoder wrote differently from its count");
  auto again = Exact<char16_t>(written);
  int64_t againWritten = -1;
  Check(DecodeUTF8(encoded.get(), bytesWritten, again.get(), written, &againWritten) == bytesWritten &&
            againWritten == written &&
            std::memcmp(again.get(), units.get(), static_cast<size_t>(written) * sizeof(char16_t)) == 0,
        "decode(encode(units)) differs from the units");

  // A small encoding buffer stays in bounds too.
  const int64_t smallBytes = bytesNeeded / 2;
  auto encodedPrefix = Exact<uint8_t>(smallBytes);
  int64_t prefixBytes = -1;
  EncodeUTF8(units.get(), written, encodedPrefix.get(), smallBytes, &prefixBytes);
  Check(prefixBytes >= 0 && prefixBytes <= smallBytes, "small encoding buffer overrun");
  return 0;
}
