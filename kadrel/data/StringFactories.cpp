/*
 * Turns bytes, UTF-16 units and printf-like formats into string objects. Byte input takes a direct
 * path when it is wholly ASCII and goes through a builder with an encoding otherwise; unit input
 * is copied as it is; formatted text is collected in a builder. Each family ends either in an
 * autoreleased result or in an owned string stored through an out-parameter. The functions share
 * no state.
 */
#include "kadrel/data/StringFactories.h"

#include <cstring>

#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/UTF8Codec.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/UTF8.h"

namespace kadrel::data {
namespace {

// Counts the units before the first zero, so the text must be terminated. The null check here also
// serves StringFromWide and CreateStringFromWide, which call this before anything is created.
int32_t WideLength(const char16_t* units) {
  if (units == nullptr) base::ThrowNullPtr();
  int32_t count = 0;
  while (units[count] != 0) ++count;
  return count;
}

}  // namespace

IZKString* StringFromUTF8(const char* text) {
  if (text == nullptr) base::ThrowNullPtr();
  return StringFromUTF8Bytes(text, static_cast<int32_t>(std::strlen(text)));
}

IZKString* StringFromUTF8Bytes(const char* bytes, int32_t count) {
  return StringFromBytes(bytes, count, util::UTF8::Instance());
}

IZKString* StringFromBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) {
  base::CheckLength(count, bytes);
  if (encoding == nullptr) base::ThrowNullPtr();
  // Most texts are ASCII, whose bytes are their units in any ASCII-compatible encoding: they
  // are widened straight into the string, without the builder and the decoder.
  if (encoding->IsASCIICompatible()) {
    const auto* text = static_cast<const unsigned char*>(bytes);
    // One byte outside ASCII sends the whole text to the decoder: four bytes of which the first
    // two are ASCII give a prefix of 2, not 4. An empty input matches with 0 == 0 and yields an
    // empty string here.
    if (impl::ASCIIPrefix(text, count) == count) {
      UTF16String* string = UTF16String::CreateUnset(count);
      char16_t* units = string->WritableUnits();
      for (int32_t i = 0; i < count; ++i) units[i] = text[i];
      return IZKType::AutoRelease(string);
    }
  }
  // Up to 255 units are collected inside the builder object on the stack; a longer text moves to a
  // heap block.
  impl::UTF16BuilderT<255> builder;
  builder.AppendBytes(bytes, count, encoding);
  return builder.NewString();
}

IZKString* StringFromWide(const char16_t* units) { return StringFromChars(units, WideLength(units)); }

IZKString* StringFromChars(const char16_t* units, int32_t count) {
  return IZKType::AutoRelease(UTF16String::Create(units, count));
}

void CreateStringFromWide(IZKString** out, const char16_t* units) {
  CreateStringFromChars(out, units, WideLength(units));
}

// The caller owns the string stored in the out-parameter and must release it. The previous value
// of the out-parameter is overwritten without being released.
void CreateStringFromChars(IZKString** out, const char16_t* units, int32_t count) {
  if (out == nullptr) base::ThrowNullPtr();
  *out = UTF16String::Create(units, count);
}

IZKString* StringWithFormatV(const char* format, va_list arguments) {
  impl::UTF16BuilderT<255> builder;
  util::FormatV(&builder, format, arguments);
  return builder.NewString();
}

IZKString* StringWithFormat(const char* format, ...) {
  impl::UTF16BuilderT<255> builder;
  KADREL_FORMAT_VARARGS(&builder, format);
  return builder.NewString();
}

void FormatStringV(IZKString** out, const char* format, va_list arguments) {
  // Checked before formatting starts. The out-parameter is assigned after the text is complete, so
  // a throw during formatting leaves it as it was.
  if (out == nullptr) base::ThrowNullPtr();
  impl::UTF16BuilderT<255> builder;
  util::FormatV(&builder, format, arguments);
  *out = builder.CreateString();
}

void FormatString(IZKString** out, const char* format, ...) {
  if (out == nullptr) base::ThrowNullPtr();
  impl::UTF16BuilderT<255> builder;
  KADREL_FORMAT_VARARGS(&builder, format);
  *out = builder.CreateString();
}

IZKString* DescribeToString(const IZKType* object) {
  impl::UTF16BuilderT<255> builder;
  util::Format(&builder, "%@", object);
  return builder.NewString();
}

IZKString* EmptyString() { return KADREL_LITERAL(""); }

}  // namespace kadrel::data
