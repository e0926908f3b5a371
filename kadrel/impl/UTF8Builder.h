// An appender that collects UTF-8 bytes (log lines): 8-bit text of formats passes through
// unchanged, UTF-16 text is encoded. Inline first, then on the heap. One thread at a time.
#pragma once

#include <cstdint>

#include "kadrel/data/IZKStringAppender.h"

namespace kadrel::impl {

class UTF8Builder : public data::IZKStringAppender {
 public:
  UTF8Builder(const UTF8Builder&) = delete;
  UTF8Builder& operator=(const UTF8Builder&) = delete;
  ~UTF8Builder() override;

  void AppendChars(const char16_t* units, int32_t count) override;
  void AppendRange(const data::IZKString* string, data::ZKRange range) override;
  // Copied unchanged for the ASCII and UTF-8 encodings, else decoded and encoded as UTF-8.
  void AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) override;
  void AppendASCII(const char* bytes, int32_t count) override;

  int32_t Length() const { return m_length; }
  int32_t Capacity() const { return m_capacity; }
  const char* Bytes() const { return m_buffer; }
  // The bytes followed by a zero (valid until the next change).
  const char* CString();
  void Clear() { m_length = 0; }
  void Reserve(int32_t count);

 protected:
  UTF8Builder(char* inlineBuffer, int32_t inlineSize);

 private:
  void Grow(int32_t count);

  char* m_buffer;
  int32_t m_length = 0;
  int32_t m_capacity;
  char* m_inline;
  bool m_onHeap = false;
};

template <int N>
class UTF8BuilderT final : public UTF8Builder {
 public:
  UTF8BuilderT() : UTF8Builder(m_storage, N) {}

 private:
  char m_storage[N + 1];  // one byte for the terminator
};

}  // namespace kadrel::impl
