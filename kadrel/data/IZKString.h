// Immutable UTF-16 text. Any two strings with the same units are equal and hash alike,
// whatever their class. Immutable strings may be shared by any threads.
#pragma once

#include <cstdint>

#include "kadrel/data/ZKRange.h"
#include "kadrel/util/IZKCloning.h"

namespace kadrel::util {
class IZKEncoding;
}

namespace kadrel::data {

class IZKString : public util::IZKCloning {
 public:
  IZKString* Clone() const override = 0;
  // Zero-terminated UTF-8, valid until the current autorelease pool is popped.
  virtual const char* UTF8String() const;
  // Number of UTF-16 units.
  virtual int32_t Length() const = 0;
  // Copies the units of the range; a range outside the text throws ZKOutOfRange.
  virtual void GetChars(char16_t* destination, ZKRange range) const = 0;
  virtual char16_t CharAt(int32_t index) const = 0;
  // Zero-terminated UTF-16, valid at least until the current pool is popped.
  virtual const char16_t* WideCString() const;
  // The string's own units when it stores UTF-16, else null.
  virtual const char16_t* DirectChars() const = 0;
  // Encodes the range into the buffer (only counts with a null buffer); returns the units
  // consumed and sets the bytes written.
  virtual int64_t Encode(ZKRange range, const util::IZKEncoding* encoding, uint8_t replacement, void* buffer,
                         int64_t size, int64_t* bytesWritten) const;
  // Encodes the whole text into at most size - 1 bytes, always terminated; true when it all fitted.
  virtual bool GetCString(char* buffer, int64_t size, const util::IZKEncoding* encoding) const;
  // An autoreleased terminated copy in the encoding; throws "IZKString::CString failed" when
  // not every unit could be encoded.
  virtual const char* CString(const util::IZKEncoding* encoding) const;

  // Same length and same units, for any string class.
  bool Equals(const IZKType* other) const override;
  uint32_t Hash() const override;
  // Appends the text itself.
  void Describe(IZKStringAppender* out) const override;

  // The string hash over `count` units (the first and last 8 when longer than 16).
  static uint32_t HashUnits(const char16_t* units, int32_t count);
  static uint32_t HashBytes(const char* bytes, int32_t count);
  // The hash of any string, reading it through DirectChars or GetChars windows.
  static uint32_t HashOf(const IZKString* string);
};

}  // namespace kadrel::data
