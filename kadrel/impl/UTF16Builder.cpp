/*
 * Appends text to a UTF-16 buffer, edits it in place and hands it over as a string object. The
 * appending methods first reserve room, then write behind the current length and raise the length
 * last. Making the string resets the builder to its inline buffer, so it can collect another text.
 */
#include "kadrel/impl/UTF16Builder.h"

#include <cstring>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/util/IZKEncoding.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::impl {

// Adopt takes the builder's heap block over as a string, so the space in front of the text must be
// exactly the string's header.
static_assert(UTF16BuilderLayout::kHeaderUnits * sizeof(char16_t) == data::UTF16String::kHeaderBytes);

void UTF16Builder::AppendChars(const char16_t* units, int32_t count) { AppendUnits(units, count); }

void UTF16Builder::AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) {
  if (encoding == nullptr) base::ThrowNullPtr();
  base::CheckLength(count, bytes);
  if (count == 0) return;
  // None of the encodings yields more units than bytes; the UTF-8 case decodes in one pass.
  int64_t needed = encoding == util::UTF8::Instance() ? count : encoding->DecodedLength(bytes, count);
  Reserve(static_cast<int32_t>(needed));
  int64_t written = 0;
  int64_t consumed = encoding->DecodeBytes(bytes, count, m_buffer + m_length, m_capacity - m_length, &written);
  m_length += static_cast<int32_t>(written);
  // The units decoded before the failure are already counted in the length, so they stay in the
  // builder when this throws.
  if (consumed < count) base::ThrowIllegalArgument("decode failed");
}

void UTF16Builder::AppendASCII(const char* bytes, int32_t count) {
  base::CheckLength(count, bytes);
  if (count == 0) return;
  Reserve(count);
  auto* in = reinterpret_cast<const unsigned char*>(bytes);
  char16_t* out = m_buffer + m_length;
  for (int32_t i = 0; i < count; ++i) out[i] = in[i];
  m_length += count;
}

void UTF16Builder::Splice(int32_t index, int32_t removed, const char16_t* units, int32_t count) {
  if (count > removed) Reserve(count - removed);
  int32_t tail = m_length - index - removed;
  // The tail must move before the new units are written, or a longer replacement would overwrite
  // it. With length 10, index 2, removed 3 and count 5, the five units at 5 go to 7; the places
  // overlap, hence memmove.
  std::memmove(m_buffer + index + count, m_buffer + index + removed, sizeof(char16_t) * tail);
  if (count > 0) std::memcpy(m_buffer + index, units, sizeof(char16_t) * count);
  m_length += count - removed;
}

void UTF16Builder::SetLength(int32_t length) {
  if (length > m_length) Reserve(length - m_length);
  // Growing does not fill the added units here; the caller writes them through MutableChars().
  m_length = length;
}

data::IZKString* UTF16Builder::CreateString() {
  int32_t length = m_length;
  data::IZKString* result;
  if (m_block != nullptr) {
    void* block = base::CheckedRealloc(m_block, data::UTF16String::BlockBytesFor(length));
    // The block now belongs to the string, so the builder must let go of it.
    m_block = nullptr;
    result = data::UTF16String::Adopt(block, length);
  } else {
    result = data::UTF16String::Create(m_inline, length);
  }
  m_buffer = m_inline;
  m_capacity = m_inlineSize;
  m_length = 0;
  return result;
}

data::IZKString* UTF16Builder::NewString() { return IZKType::AutoRelease(CreateString()); }

}  // namespace kadrel::impl
