#include "kadrel/impl/UTF16Builder.h"

#include <cstring>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/impl/StringReader.h"
#include "kadrel/util/IZKEncoding.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::impl {
namespace {

// Units in front of the text in a heap block: room for the UTF16String header.
constexpr int32_t kHeaderUnits = static_cast<int32_t>(data::UTF16String::kHeaderBytes / sizeof(char16_t));
static_assert(kHeaderUnits == 10);
constexpr int64_t kMaxUnits = INT32_MAX - 1024;

}  // namespace

UTF16Builder::UTF16Builder(char16_t* inlineBuffer, int32_t inlineSize)
    : m_buffer(inlineBuffer), m_capacity(inlineSize), m_inlineSize(inlineSize), m_inline(inlineBuffer) {}

UTF16Builder::~UTF16Builder() { base::CheckedRealloc(m_block, 0); }

void UTF16Builder::Grow(int32_t count) {
  int64_t needed = static_cast<int64_t>(count) + m_length;
  if (count < 0 || needed > kMaxUnits) base::ThrowOutOfMemory();
  // Sizes in units, a multiple of 256; the header and a terminator unit come out of it.
  int64_t size = (needed + 266) & ~int64_t{255};
  size_t bytes = static_cast<size_t>(size) * sizeof(char16_t);
  if (m_block == nullptr) {
    m_block = base::CheckedCalloc(bytes);
    std::memcpy(static_cast<char16_t*>(m_block) + kHeaderUnits, m_inline, sizeof(char16_t) * m_length);
  } else {
    m_block = base::CheckedRealloc(m_block, bytes);
  }
  m_buffer = static_cast<char16_t*>(m_block) + kHeaderUnits;
  m_capacity = static_cast<int32_t>(size - 11);
}

void UTF16Builder::Reserve(int32_t count) {
  if (count > m_capacity - m_length) Grow(count);
}

void UTF16Builder::AppendChars(const char16_t* units, int32_t count) {
  if (count <= 0) {
    if (count < 0) base::ThrowBadLength(count, units);
    return;
  }
  if (units == nullptr) base::ThrowNullPtr();
  Reserve(count);
  std::memcpy(m_buffer + m_length, units, sizeof(char16_t) * count);
  m_length += count;
}

void UTF16Builder::AppendRange(const data::IZKString* string, data::ZKRange range) {
  if (string == nullptr) base::ThrowNullPtr();
  base::CheckRange(range, string->Length());
  Reserve(static_cast<int32_t>(range.length));
  StringReader(string).ForEachPiece(range, [this](const char16_t* units, int32_t count) { AppendChars(units, count); });
}

void UTF16Builder::AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) {
  if (encoding == nullptr) base::ThrowNullPtr();
  if (count <= 0 || bytes == nullptr) {
    if (count != 0) base::ThrowBadLength(count, bytes);
    return;
  }
  // None of the encodings yields more units than bytes; the UTF-8 case decodes in one pass.
  int64_t needed = encoding == util::UTF8::Instance() ? count : encoding->DecodedLength(bytes, count);
  Reserve(static_cast<int32_t>(needed));
  int64_t written = 0;
  int64_t consumed = encoding->DecodeBytes(bytes, count, m_buffer + m_length, m_capacity - m_length, &written);
  m_length += static_cast<int32_t>(written);
  if (consumed < count) base::ThrowIllegalArgument("decode failed");
}

void UTF16Builder::AppendASCII(const char* bytes, int32_t count) {
  if (count <= 0) {
    if (count < 0) base::ThrowBadLength(count, bytes);
    return;
  }
  if (bytes == nullptr) base::ThrowNullPtr();
  Reserve(count);
  auto* in = reinterpret_cast<const unsigned char*>(bytes);
  char16_t* out = m_buffer + m_length;
  for (int32_t i = 0; i < count; ++i) out[i] = in[i];
  m_length += count;
}

const char16_t* UTF16Builder::TerminatedChars() {
  m_buffer[m_length] = 0;  // the buffer always has one unit after its capacity
  return m_buffer;
}

void UTF16Builder::Splice(int32_t index, int32_t removed, const char16_t* units, int32_t count) {
  if (count > removed) Reserve(count - removed);
  int32_t tail = m_length - index - removed;
  std::memmove(m_buffer + index + count, m_buffer + index + removed, sizeof(char16_t) * tail);
  if (count > 0) std::memcpy(m_buffer + index, units, sizeof(char16_t) * count);
  m_length += count - removed;
}

void UTF16Builder::SetLength(int32_t length) {
  if (length > m_length) Reserve(length - m_length);
  m_length = length;
}

data::IZKString* UTF16Builder::CreateString() {
  int32_t length = m_length;
  data::IZKString* result;
  if (m_block != nullptr) {
    void* block = base::CheckedRealloc(m_block, data::UTF16String::BlockBytesFor(length));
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
