// UTF-16 little-endian ("UTF-16LE") and, flipped, big-endian ("UTF-16BE"): two bytes per unit;
// an odd last byte stays unconsumed.
#pragma once

#include "kadrel/util/IZKEncoding.h"

namespace kadrel::util {

class UTF16 : public IZKEncoding {
 public:
  static UTF16* Instance();

  int64_t EncodeChars(const char16_t* units, int64_t count, uint8_t replacement, void* buffer, int64_t size,
                      int64_t* bytesWritten) const override;
  int64_t DecodeBytes(const void* bytes, int64_t count, char16_t* buffer, int64_t size,
                      int64_t* unitsWritten) const override;
  // Exact for whole units: a surrogate pair is two units and takes 4 bytes. The product must fit
  // in int64_t.
  int64_t MaxEncodedSize(int64_t units) const override { return 2 * units; }
  // Even an ASCII letter takes two bytes, one of them zero: 'A' is 41 00 here and 00 41 flipped.
  bool IsASCIICompatible() const override { return false; }
  bool IsUnicode() const override { return true; }
  // The last code point a surrogate pair can form, DBFF DFFF.
  uint32_t MaxCodePoint() const override { return 0x10FFFF; }
  const data::IZKString* Name() const override;

 protected:
  // The byte order of the class; UTF16_Flipped overrides it together with Name, so the two stay in
  // step.
  virtual bool BigEndian() const { return false; }
};

class UTF16_Flipped final : public UTF16 {
 public:
  static UTF16_Flipped* Instance();
  const data::IZKString* Name() const override;

 protected:
  bool BigEndian() const override { return true; }
};

}  // namespace kadrel::util
