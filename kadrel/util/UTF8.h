// UTF-8 (see kadrel/impl/UTF8Codec.h for the decoding rules).
#pragma once

#include "kadrel/util/IZKEncoding.h"

namespace kadrel::util {

// A pure codec with no data members, so encoding and decoding both work only from their arguments.
class UTF8 final : public IZKEncoding {
 public:
  static UTF8* Instance();

  int64_t EncodeChars(const char16_t* units, int64_t count, uint8_t replacement, void* buffer, int64_t size,
                      int64_t* bytesWritten) const override;
  int64_t DecodeBytes(const void* bytes, int64_t count, char16_t* buffer, int64_t size,
                      int64_t* unitsWritten) const override;
  // One UTF-16 unit needs at most 3 bytes, and a surrogate pair needs 4 for its two units, so 10
  // units never exceed 30 bytes.
  int64_t MaxEncodedSize(int64_t units) const override { return 3 * units; }
  bool IsASCIICompatible() const override { return true; }
  bool IsUnicode() const override { return true; }
  uint32_t MaxCodePoint() const override { return 0x10FFFF; }
  const data::IZKString* Name() const override;
};

}  // namespace kadrel::util
