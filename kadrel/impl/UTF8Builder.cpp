#include "kadrel/impl/UTF8Builder.h"

#include <cstring>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/impl/StringReader.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/UTF8Codec.h"
#include "kadrel/util/ASCII.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::impl {
namespace {
constexpr int64_t kMaxBytes = INT32_MAX - 2048;
}

UTF8Builder::UTF8Builder(char* inlineBuffer, int32_t inlineSize)
    : m_buffer(inlineBuffer), m_capacity(inlineSize), m_inline(inlineBuffer) {}

UTF8Builder::~UTF8Builder() {
  if (m_onHeap) base::CheckedRealloc(m_buffer, 0);
}

void UTF8Builder::Grow(int32_t count) {
  int64_t needed = static_cast<int64_t>(count) + m_length;
  if (count < 0 || needed > kMaxBytes) base::ThrowOutOfMemory();
  int64_t size = (needed + 512) & ~int64_t{511};
  if (!m_onHeap) {
    auto* block = static_cast<char*>(base::CheckedCalloc(static_cast<size_t>(size)));
    std::memcpy(block, m_inline, static_cast<size_t>(m_length));
    m_buffer = block;
    m_onHeap = true;
  } else {
    m_buffer = static_cast<char*>(base::CheckedRealloc(m_buffer, static_cast<size_t>(size)));
  }
  m_capacity = static_cast<int32_t>(size - 1);
}

void UTF8Builder::Reserve(int32_t count) {
  if (count > m_capacity - m_length) Grow(count);
}

void UTF8Builder::AppendChars(const char16_t* units, int32_t count) {
  if (count <= 0) {
    if (count < 0) base::ThrowBadLength(count, units);
    return;
  }
  if (units == nullptr) base::ThrowNullPtr();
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
  Reserve(3 * restCount);
  int64_t written = 0;
  EncodeUTF8(rest, restCount, reinterpret_cast<uint8_t*>(m_buffer + m_length), m_capacity - m_length, &written);
  m_length += static_cast<int32_t>(written);
}

void UTF8Builder::AppendRange(const data::IZKString* string, data::ZKRange range) {
  if (string == nullptr) base::ThrowNullPtr();
  base::CheckRange(range, string->Length());
  StringReader(string).ForEachPiece(range, [this](const char16_t* units, int32_t count) { AppendChars(units, count); });
}

void UTF8Builder::AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) {
  if (encoding == nullptr) base::ThrowNullPtr();
  if (encoding == util::UTF8::Instance() || encoding == util::ASCII::Instance()) {
    AppendASCII(static_cast<const char*>(bytes), count);
    return;
  }
  UTF16BuilderT<255> units;
  units.AppendBytes(bytes, count, encoding);
  AppendChars(units.Chars(), units.Length());
}

void UTF8Builder::AppendASCII(const char* bytes, int32_t count) {
  if (count <= 0) {
    if (count < 0) base::ThrowBadLength(count, bytes);
    return;
  }
  if (bytes == nullptr) base::ThrowNullPtr();
  Reserve(count);
  std::memcpy(m_buffer + m_length, bytes, static_cast<size_t>(count));
  m_length += count;
}

const char* UTF8Builder::CString() {
  m_buffer[m_length] = 0;  // the buffer always has one byte after its capacity
  return m_buffer;
}

}  // namespace kadrel::impl
