// UTF-16 text that changes in place. A mutable string belongs to one thread at a time.
#pragma once

#include <cstdarg>

#include "kadrel/data/IZKString.h"

namespace kadrel::data {

class IZKMutableString : public IZKString {
 public:
  virtual void AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) = 0;
  virtual void AppendFormatV(const char* format, va_list arguments) = 0;
  // Insert positions run from 0 to the length.
  virtual void InsertChars(int32_t index, const char16_t* units, int32_t count) = 0;
  virtual void InsertWideCString(int32_t index, const char16_t* units) = 0;
  virtual void InsertRange(int32_t index, const IZKString* string, ZKRange range) = 0;
  virtual void InsertString(int32_t index, const IZKString* string) = 0;
  virtual void Delete(ZKRange range) = 0;
  virtual void Clear() = 0;
  // Removes white space at the end, then at the start.
  virtual void Trim() = 0;
  // The range is replaced by the whole string.
  virtual void Replace(ZKRange range, const IZKString* string) = 0;
  // An owned immutable string with the text; this string is empty afterwards.
  virtual void TakeImmutable(IZKString** out) = 0;

  // Helpers over the operations above (kadrel/data/StringOperations.cpp).
  // The whole string inserted at the end; null throws ZKNullPtr.
  void AppendString(const IZKString* string);
  void AppendChar(char16_t unit);
  void AppendFormat(const char* format, ...);
};

}  // namespace kadrel::data
