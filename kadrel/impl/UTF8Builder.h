// An appender that collects UTF-8 bytes (log lines): 8-bit text of formats passes through
// unchanged, UTF-16 text is encoded. Inline first, then on the heap. One thread at a time.
#pragma once

#include <cstdint>

#include "kadrel/impl/BuilderBase.h"

namespace kadrel::impl {

class UTF8Builder : public BuilderBase<UTF8BuilderLayout> {
 public:
  void AppendChars(const char16_t* units, int32_t count) override;
  // Copied unchanged for the ASCII and UTF-8 encodings, else decoded and encoded as UTF-8.
  void AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) override;
  void AppendASCII(const char* bytes, int32_t count) override;

  const char* Bytes() const { return m_buffer; }
  // The bytes followed by a zero (valid until the next change).
  const char* CString() { return Terminated(); }

 protected:
  UTF8Builder(char* inlineBuffer, int32_t inlineSize) : BuilderBase(inlineBuffer, inlineSize) {}
};

template <int N>
using UTF8BuilderT = InlineBuilder<UTF8Builder, N>;

}  // namespace kadrel::impl
