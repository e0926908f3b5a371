// A string over 8-bit text that it does not own: each byte is one unit (its value
// zero-extended), so the text is meant to be ASCII. The bytes must be zero-terminated.
#pragma once

#include "kadrel/data/IZKString.h"

namespace kadrel::impl {

class ZKASCIIWrapper : public data::IZKString {
 public:
  ZKASCIIWrapper(const char* bytes, int32_t count) : m_bytes(bytes), m_count(count) {}

  // A UTF16String copy: the wrapper does not own its bytes.
  data::IZKString* Clone() const override;
  const char* UTF8String() const override;
  int32_t Length() const override { return m_count; }
  void GetChars(char16_t* destination, data::ZKRange range) const override;
  char16_t CharAt(int32_t index) const override;
  const char16_t* WideCString() const override;
  const char16_t* DirectChars() const override { return nullptr; }
  int64_t Encode(data::ZKRange range, const util::IZKEncoding* encoding, uint8_t replacement, void* buffer,
                 int64_t size, int64_t* bytesWritten) const override;
  const char* CString(const util::IZKEncoding* encoding) const override;
  bool Equals(const IZKType* other) const override;
  uint32_t Hash() const override;
  void Describe(data::IZKStringAppender* out) const override;

  const char* Bytes() const { return m_bytes; }

 private:
  bool IsPlainASCII() const;

  const char* m_bytes;
  int32_t m_count;
};

// An interned literal: immortal, living in the literal cache's table.
class ZKLiteral final : public ZKASCIIWrapper {
 public:
  using ZKASCIIWrapper::ZKASCIIWrapper;
  data::IZKString* Clone() const override { return const_cast<ZKLiteral*>(this); }
};

}  // namespace kadrel::impl
