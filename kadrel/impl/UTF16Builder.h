// An appender that collects UTF-16 units, inline first and then in a heap block laid out so
// that the block itself becomes the finished UTF16String (no copy of the text). A builder
// belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "kadrel/impl/BuilderBase.h"

namespace kadrel::data {
class IZKString;
}

namespace kadrel::impl {

class UTF16Builder : public BuilderBase<UTF16BuilderLayout> {
 public:
  void AppendChars(const char16_t* units, int32_t count) override;
  // Bytes left undecoded throw ZKIllegalArgument "decode failed".
  void AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) override;
  // Each byte becomes the unit of the same value.
  void AppendASCII(const char* bytes, int32_t count) override;

  using BuilderBase::OnHeap;
  const char16_t* Chars() const { return m_buffer; }
  char16_t* MutableChars() { return m_buffer; }
  // The units followed by a zero (valid until the next change).
  const char16_t* TerminatedChars() { return Terminated(); }
  // Replaces `removed` units at `index` by `count` units (the units must not lie in the builder).
  void Splice(int32_t index, int32_t removed, const char16_t* units, int32_t count);
  void SetLength(int32_t length);
  // The text as an owned immutable string; the builder is empty (and inline) afterwards.
  data::IZKString* CreateString();
  // The same, autoreleased.
  data::IZKString* NewString();

 protected:
  UTF16Builder(char16_t* inlineBuffer, int32_t inlineSize) : BuilderBase(inlineBuffer, inlineSize) {}
};

template <int N>
using UTF16BuilderT = InlineBuilder<UTF16Builder, N>;

}  // namespace kadrel::impl
