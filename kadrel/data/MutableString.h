// The mutable string, over a builder with 255 units inline. One thread at a time.
#pragma once

#include "kadrel/data/IZKMutableString.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/UTF16Units.h"

namespace kadrel::data {

class MutableString final : public impl::UTF16Units<IZKMutableString> {
 public:
  // An autoreleased empty string; a negative capacity throws "size < 0", one above 255 is
  // reserved at once.
  static MutableString* New(int32_t capacity);
  // The owned form of New.
  static MutableString* Create(int32_t capacity);

  // A new UTF16String copy, owned by the caller.
  IZKString* Clone() const override;
  int32_t Length() const override { return m_builder.Length(); }
  const char16_t* Units() const override { return m_builder.Chars(); }
  // Zero-terminated units, valid until the next change.
  const char16_t* WideCString() const override;
  const char16_t* DirectChars() const override;

  void AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) override;
  void AppendFormatV(const char* format, va_list arguments) override;
  void InsertChars(int32_t index, const char16_t* units, int32_t count) override;
  void InsertWideCString(int32_t index, const char16_t* units) override;
  void InsertRange(int32_t index, const IZKString* string, ZKRange range) override;
  void InsertString(int32_t index, const IZKString* string) override;
  void Delete(ZKRange range) override;
  void Clear() override;
  void Trim() override;
  void Replace(ZKRange range, const IZKString* string) override;
  void TakeImmutable(IZKString** out) override;

  // The builder that holds the text, for appending through the formatter.
  impl::UTF16Builder* Builder() { return &m_builder; }

 private:
  MutableString() = default;
  void CheckInsertIndex(int32_t index) const;
  // Replaces `removed` units at `index` by a range of another string (which may be this one).
  void SpliceFrom(int32_t index, int32_t removed, const IZKString* string, ZKRange range);

  mutable impl::UTF16BuilderT<255> m_builder;
};

}  // namespace kadrel::data
