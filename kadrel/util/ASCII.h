// US-ASCII: units below 128 are bytes; others become the replacement byte when one is given,
// else encoding stops there. Decoding turns every byte into the unit of the same value.
#pragma once

#include "kadrel/util/IZKEncoding.h"

namespace kadrel::util {

class ASCII final : public IZKEncoding {
 public:
  static ASCII* Instance();

  int64_t EncodeChars(const char16_t* units, int64_t count, uint8_t replacement, void* buffer, int64_t size,
                      int64_t* bytesWritten) const override;
  int64_t DecodeBytes(const void* bytes, int64_t count, char16_t* buffer, int64_t size,
                      int64_t* unitsWritten) const override;
  int64_t MaxEncodedSize(int64_t units) const override { return units; }
  bool IsASCIICompatible() const override { return true; }
  bool IsUnicode() const override { return false; }
  uint32_t MaxCodePoint() const override { return 127; }
  const data::IZKString* Name() const override;
};

}  // namespace kadrel::util
