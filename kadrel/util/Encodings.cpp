// The four encodings, one file: they share the counting rules and their singletons.
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/impl/UTF8Codec.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/ASCII.h"
#include "kadrel/util/UTF16.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::util {

// Measures by running EncodeChars without a buffer, so the size of 0 sets no limit. If the
// encoding stops early, as ASCII does without a replacement, only the units before that point are
// counted.
int64_t IZKEncoding::EncodedSize(const char16_t* units, int64_t count, uint8_t replacement) const {
  int64_t bytes = 0;
  EncodeChars(units, count, replacement, nullptr, 0, &bytes);
  return bytes;
}

// The same counting pass for decoding: a null buffer makes DecodeBytes ignore the size and report
// only the units.
int64_t IZKEncoding::DecodedLength(const void* bytes, int64_t count) const {
  int64_t units = 0;
  DecodeBytes(bytes, count, nullptr, 0, &units);
  return units;
}

void IZKEncoding::Describe(data::IZKStringAppender* out) const { out->AppendString(Name()); }

ASCII* ASCII::Instance() {
  // A function-local static is built on the first call, and the language makes that initialization
  // thread-safe.
  static impl::Immortal<ASCII> instance;
  return instance.Get();
}

const data::IZKString* ASCII::Name() const { return KADREL_LITERAL("US-ASCII"); }

// Works unit by unit, so a surrogate pair becomes two replacement bytes. For the units a, U+00E9,
// b, a replacement of '?' gives "a?b" and returns 3; a replacement of 0 writes "a" and returns 1.
int64_t ASCII::EncodeChars(const char16_t* units, int64_t count, uint8_t replacement, void* buffer, int64_t size,
                           int64_t* bytesWritten) const {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t in = 0;
  int64_t written = 0;
  for (; in < count; ++in) {
    char16_t unit = units[in];
    if (unit >= 0x80 && replacement == 0) break;
    if (out != nullptr) {
      // Tested only when writing, so a counting call is not cut short by the size.
      if (written >= size) break;
      out[written] = unit < 0x80 ? static_cast<uint8_t>(unit) : replacement;
    }
    ++written;
  }
  if (bytesWritten != nullptr) *bytesWritten = written;
  return in;
}

int64_t ASCII::DecodeBytes(const void* bytes, int64_t count, char16_t* buffer, int64_t size,
                           int64_t* unitsWritten) const {
  auto* in = static_cast<const uint8_t*>(bytes);
  // One byte always gives one unit, so the smaller of input and room decides; without a buffer the
  // room does not matter.
  int64_t done = buffer == nullptr ? count : (count < size ? count : size);
  if (buffer != nullptr)
    for (int64_t i = 0; i < done; ++i) buffer[i] = in[i];
  if (unitsWritten != nullptr) *unitsWritten = done;
  return done;
}

UTF8* UTF8::Instance() {
  static impl::Immortal<UTF8> instance;
  return instance.Get();
}

const data::IZKString* UTF8::Name() const { return KADREL_LITERAL("UTF-8"); }

// The replacement is ignored here and in UTF16.
int64_t UTF8::EncodeChars(const char16_t* units, int64_t count, uint8_t, void* buffer, int64_t size,
                          int64_t* bytesWritten) const {
  return impl::EncodeUTF8(units, count, static_cast<uint8_t*>(buffer), size, bytesWritten);
}

int64_t UTF8::DecodeBytes(const void* bytes, int64_t count, char16_t* buffer, int64_t size,
                          int64_t* unitsWritten) const {
  return impl::DecodeUTF8(static_cast<const uint8_t*>(bytes), count, buffer, size, unitsWritten);
}

UTF16* UTF16::Instance() {
  static impl::Immortal<UTF16> instance;
  return instance.Get();
}

const data::IZKString* UTF16::Name() const { return KADREL_LITERAL("UTF-16LE"); }

int64_t UTF16::EncodeChars(const char16_t* units, int64_t count, uint8_t, void* buffer, int64_t size,
                           int64_t* bytesWritten) const {
  // Only whole units are written: a size of 5 bytes takes 2 units and leaves the last byte
  // untouched.
  int64_t done = buffer == nullptr ? count : (count < size / 2 ? count : size / 2);
  if (buffer != nullptr) {
    auto* out = static_cast<uint8_t*>(buffer);
    bool big = BigEndian();
    for (int64_t i = 0; i < done; ++i) {
      auto low = static_cast<uint8_t>(units[i] & 0xFF);
      auto high = static_cast<uint8_t>(units[i] >> 8);
      // U+20AC is stored as AC 20 in little-endian order and as 20 AC in big-endian order,
      // whatever the order of the machine.
      out[2 * i] = big ? high : low;
      out[2 * i + 1] = big ? low : high;
    }
  }
  if (bytesWritten != nullptr) *bytesWritten = 2 * done;
  // The result counts units, while bytesWritten receives twice that number.
  return done;
}

int64_t UTF16::DecodeBytes(const void* bytes, int64_t count, char16_t* buffer, int64_t size,
                           int64_t* unitsWritten) const {
  // An odd last byte is left unconsumed: 5 bytes give 2 units and a result of 4.
  int64_t units = count / 2;
  // Here size counts units, not bytes as in EncodeChars.
  if (buffer != nullptr && units > size) units = size;
  if (buffer != nullptr) {
    auto* in = static_cast<const uint8_t*>(bytes);
    bool big = BigEndian();
    for (int64_t i = 0; i < units; ++i) {
      uint8_t first = in[2 * i];
      uint8_t second = in[2 * i + 1];
      buffer[i] = static_cast<char16_t>(big ? (first << 8) | second : (second << 8) | first);
    }
  }
  if (unitsWritten != nullptr) *unitsWritten = units;
  return 2 * units;
}

UTF16_Flipped* UTF16_Flipped::Instance() {
  static impl::Immortal<UTF16_Flipped> instance;
  return instance.Get();
}

const data::IZKString* UTF16_Flipped::Name() const { return KADREL_LITERAL("UTF-16BE"); }

}  // namespace kadrel::util
