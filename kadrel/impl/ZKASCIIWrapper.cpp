/*
 * Presents borrowed 8-bit text as a string without converting it in advance. Where the bytes are
 * plain ASCII, or the encoding leaves ASCII unchanged, the methods use them directly; otherwise
 * they fall back on the general string code, which sees each byte as one unit. The plain-ASCII
 * test is a scan of the whole text on each call, as its result is not stored.
 */
#include "kadrel/impl/ZKASCIIWrapper.h"

#include <cstring>
#include <typeinfo>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/util/IZKEncoding.h"

namespace kadrel::impl {

bool ZKASCIIWrapper::IsPlainASCII() const {
  for (int32_t i = 0; i < m_count; ++i)
    if (static_cast<unsigned char>(m_bytes[i]) >= 0x80) return false;
  return true;
}

data::IZKString* ZKASCIIWrapper::Clone() const {
  // The new string's units are unset until GetChars fills them.
  data::UTF16String* copy = data::UTF16String::CreateUnset(m_count);
  GetChars(copy->WritableUnits(), {0, m_count});
  return copy;
}

// ASCII text is already UTF-8 and zero-terminated, so the wrapped pointer serves; it lives only as
// long as the wrapped text.
const char* ZKASCIIWrapper::UTF8String() const { return IsPlainASCII() ? m_bytes : IZKString::UTF8String(); }

void ZKASCIIWrapper::GetChars(char16_t* destination, data::ZKRange range) const {
  base::CheckRange(range, m_count);
  if (range.length > 0 && destination == nullptr) base::ThrowNullPtr();
  auto* bytes = reinterpret_cast<const unsigned char*>(m_bytes) + range.location;
  // Reading through unsigned char matters where char is signed: byte 0xE9 must become 0x00E9, not
  // 0xFFE9.
  for (int64_t i = 0; i < range.length; ++i) destination[i] = bytes[i];
}

char16_t ZKASCIIWrapper::CharAt(int32_t index) const {
  base::CheckIndex(index, m_count);
  return static_cast<unsigned char>(m_bytes[index]);
}

const char16_t* ZKASCIIWrapper::WideCString() const { return IZKString::WideCString(); }

int64_t ZKASCIIWrapper::Encode(data::ZKRange range, const util::IZKEncoding* encoding, uint8_t replacement,
                               void* buffer, int64_t size, int64_t* bytesWritten) const {
  base::CheckRange(range, m_count);
  if (encoding == nullptr) base::ThrowNullPtr();
  // Copying bytes unchanged is right only for an encoding that keeps ASCII as it is.
  if (!encoding->IsASCIICompatible())
    return IZKString::Encode(range, encoding, replacement, buffer, size, bytesWritten);
  // ASCII bytes are their own encoding; any other byte goes through the encoding as one unit.
  auto* bytes = reinterpret_cast<const unsigned char*>(m_bytes) + range.location;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t in = 0;
  int64_t written = 0;
  for (; in < range.length; ++in) {
    if (bytes[in] < 0x80) {
      if (out != nullptr) {
        // The position stays on the byte that did not fit, so the result counts only the units
        // encoded.
        if (written >= size) break;
        out[written] = bytes[in];
      }
      ++written;
      continue;
    }
    char16_t unit = bytes[in];
    int64_t piece = 0;
    // A counting call passes the encoder a null buffer and no room; the piece it reports still
    // adds to the total.
    int64_t room = out == nullptr ? 0 : size - written;
    if (encoding->EncodeChars(&unit, 1, replacement, out == nullptr ? nullptr : out + written, room, &piece) != 1)
      break;
    written += piece;
  }
  if (bytesWritten != nullptr) *bytesWritten = written;
  return in;
}

const char* ZKASCIIWrapper::CString(const util::IZKEncoding* encoding) const {
  if (encoding == nullptr) base::ThrowNullPtr();
  if (encoding->IsASCIICompatible() && IsPlainASCII()) return m_bytes;
  return IZKString::CString(encoding);
}

bool ZKASCIIWrapper::Equals(const IZKType* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  // The string kind met most, by its exact type: cheaper than searching the class hierarchy.
  if (typeid(*other) == typeid(data::UTF16String)) return other->Equals(this);
  // Each byte is one unit, so two wrappers, literals included, can compare bytes. The counts are
  // compared first to keep memcmp inside both texts.
  if (auto* wrapper = dynamic_cast<const ZKASCIIWrapper*>(other))
    return wrapper->m_count == m_count && std::memcmp(wrapper->m_bytes, m_bytes, static_cast<size_t>(m_count)) == 0;
  return IZKString::Equals(other);
}

// Must agree with HashUnits over the same text, as a wrapper can equal a string that stores
// UTF-16.
uint32_t ZKASCIIWrapper::Hash() const { return HashBytes(m_bytes, m_count); }

void ZKASCIIWrapper::Describe(data::IZKStringAppender* out) const {
  // Other bytes must not go through AppendASCII: UTF8Builder copies them unchanged, so 0xE9 would
  // arrive as a single byte instead of C3 A9.
  if (IsPlainASCII())
    out->AppendASCII(m_bytes, m_count);
  else
    out->AppendRange(this, {0, m_count});
}

}  // namespace kadrel::impl
