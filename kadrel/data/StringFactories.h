// The string factories that the foundation itself needs: results are autoreleased unless the
// name begins with Create or Format (an owned out-parameter). Undecodable bytes throw
// ZKIllegalArgument "decode failed".
#pragma once

#include <cstdarg>
#include <cstdint>

namespace kadrel {
class IZKType;
}
namespace kadrel::util {
class IZKEncoding;
}

namespace kadrel::data {

class IZKString;

IZKString* StringFromUTF8(const char* text);
IZKString* StringFromUTF8Bytes(const char* bytes, int32_t count);
IZKString* StringFromBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding);
IZKString* StringFromWide(const char16_t* units);
IZKString* StringFromChars(const char16_t* units, int32_t count);
void CreateStringFromWide(IZKString** out, const char16_t* units);
void CreateStringFromChars(IZKString** out, const char16_t* units, int32_t count);
IZKString* StringWithFormat(const char* format, ...);
IZKString* StringWithFormatV(const char* format, va_list arguments);
void FormatString(IZKString** out, const char* format, ...);
void FormatStringV(IZKString** out, const char* format, va_list arguments);
// The text that the object's Describe writes.
IZKString* DescribeToString(const IZKType* object);
// The interned empty literal.
IZKString* EmptyString();

}  // namespace kadrel::data
