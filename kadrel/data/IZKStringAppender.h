// The sink that the formatter and every Describe write into. An appender belongs to one thread
// at a time.
#pragma once

#include <cstdint>

#include "kadrel/data/ZKRange.h"

namespace kadrel::util {
class IZKEncoding;
}

namespace kadrel::data {

class IZKString;

class IZKStringAppender {
 public:
  virtual ~IZKStringAppender() = default;
  virtual void AppendChars(const char16_t* units, int32_t count) = 0;
  virtual void AppendRange(const IZKString* string, ZKRange range) = 0;
  // Decodes `count` bytes with the encoding.
  virtual void AppendBytes(const void* bytes, int32_t count, const util::IZKEncoding* encoding) = 0;
  // One character per byte (format text and "%s" arguments, meant to be ASCII).
  virtual void AppendASCII(const char* bytes, int32_t count) = 0;
  // A line break of the format text itself (the formatter's own, never an argument's): CR LF.
  // An appender that escapes the control characters of arguments keeps these.
  virtual void AppendLineBreak() { AppendASCII("\r\n", 2); }

  // The whole string, through AppendRange.
  void AppendString(const IZKString* string);
  // Zero-terminated 8-bit text through AppendASCII; null throws ZKNullPtr
  // (kadrel/data/StringOperations.cpp).
  void AppendCString(const char* text);
};

}  // namespace kadrel::data
