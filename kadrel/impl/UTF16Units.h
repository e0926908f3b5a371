// The string operations of every class that stores its text as contiguous UTF-16 units
// (immutable heap strings, mutable strings): the class gives Units() and Length().
#pragma once

#include <cstring>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/util/IZKEncoding.h"

namespace kadrel::impl {

// Implements the reading operations of a string interface on one contiguous array of UTF-16 units,
// for whichever interface is the template argument. Ranges and indexes are checked against the
// length before the array is touched. Encoding, hashing and describing are handed the array
// itself, with no temporary copy. The derived class must keep at least Length() units readable
// behind Units().
template <class Interface>
class UTF16Units : public Interface {
 public:
  virtual const char16_t* Units() const = 0;

  void GetChars(char16_t* destination, data::ZKRange range) const override {
    base::CheckRange(range, this->Length());
    // An empty range is accepted even with a null destination, which memcpy must not be given.
    if (range.length > 0) {
      if (destination == nullptr) base::ThrowNullPtr();
      std::memcpy(destination, Units() + range.location, sizeof(char16_t) * range.length);
    }
  }
  char16_t CharAt(int32_t index) const override {
    base::CheckIndex(index, this->Length());
    return Units()[index];
  }
  const char16_t* DirectChars() const override { return Units(); }
  int64_t Encode(data::ZKRange range, const util::IZKEncoding* encoding, uint8_t replacement, void* buffer,
                 int64_t size, int64_t* bytesWritten) const override {
    base::CheckRange(range, this->Length());
    if (encoding == nullptr) base::ThrowNullPtr();
    return encoding->EncodeChars(Units() + range.location, range.length, replacement, buffer, size, bytesWritten);
  }
  uint32_t Hash() const override { return data::IZKString::HashUnits(Units(), this->Length()); }
  void Describe(data::IZKStringAppender* out) const override { out->AppendChars(Units(), this->Length()); }
};

}  // namespace kadrel::impl
