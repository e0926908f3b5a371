// Conversions between UTF-16 units and bytes. The four encodings (ASCII, UTF8, UTF16,
// UTF16_Flipped) are immortal singletons that any thread may use.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace kadrel::util {

class IZKEncoding : public IZKType {
 public:
  // Returns the units consumed; with a null buffer counts the bytes the whole input needs.
  virtual int64_t EncodeChars(const char16_t* units, int64_t count, uint8_t replacement, void* buffer, int64_t size,
                              int64_t* bytesWritten) const = 0;
  // Returns the bytes consumed; with a null buffer counts the units the input needs. Bytes
  // left unconsumed could not be decoded (or were cut off by the end of the input).
  virtual int64_t DecodeBytes(const void* bytes, int64_t count, char16_t* buffer, int64_t size,
                              int64_t* unitsWritten) const = 0;
  virtual int64_t EncodedSize(const char16_t* units, int64_t count, uint8_t replacement) const;
  virtual int64_t DecodedLength(const void* bytes, int64_t count) const;
  virtual int64_t MaxEncodedSize(int64_t units) const = 0;
  virtual bool IsASCIICompatible() const = 0;
  virtual bool IsUnicode() const = 0;
  virtual uint32_t MaxCodePoint() const = 0;
  virtual const data::IZKString* Name() const = 0;
  // Appends the name.
  void Describe(data::IZKStringAppender* out) const override;
};

}  // namespace kadrel::util
