/*
 * Collects text as UTF-8 whatever form it arrives in. ASCII and UTF-8 bytes are appended as they
 * are, UTF-16 units are encoded straight into the buffer, and bytes in other encodings take a
 * detour through UTF-16.
 */
#include "kadrel/impl/UTF8Builder.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/UTF8Codec.h"
#include "kadrel/util/ASCII.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::impl {

void UTF8Builder::AppendChars(const char16_t* units, int32_t count) {
  base::CheckLength(count, units);
  if (count == 0) return;
  Reserve(count);
  // ASCII runs are copied directly; the rest goes through the UTF-8 encoder.
  int32_t ascii = 0;
  char* out = m_buffer + m_length;
  while (ascii < count && units[ascii] < 0x80) {
    out[ascii] = static_cast<char>(units[ascii]);
    ++ascii;
  }
  m_length += ascii;
  if (ascii == count) return;
  const char16_t* rest = units + ascii;
  int32_t restCount = count - ascii;
  // Three bytes per unit is the most the encoder needs: a surrogate pair takes four bytes but
  // counts as two units. So it cannot run out of room here.
  Reserve(3 * restCount);
  int64_t written = 0;
  EncodeUTF8(rest, restCount, reinterpret_cast<uint8_t*>(m_buffer + m_length), m_capacity - m_length, &written);
  m_length += static_cast<int32_t>(written);
}

void UTF8Builder::AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) {
  if (encoding == nullptr) base::ThrowNullPtr();
  if (encoding == util::UTF8::Instance() || encoding == util::ASCII::Instance()) {
    AppendASCII(static_cast<const char*>(bytes), count);
    return;
  }
  UTF16BuilderT<255> units;
  // If decoding throws, nothing has been added to this builder yet.
  units.AppendBytes(bytes, count, encoding);
  AppendChars(units.Chars(), units.Length());
}

void UTF8Builder::AppendASCII(const char* bytes, int32_t count) { AppendUnits(bytes, count); }

}  // namespace kadrel::impl
