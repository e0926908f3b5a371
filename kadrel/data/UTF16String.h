// The immutable heap string: after the object header the length, a cached hash and the units
// themselves with a terminating zero, all in one allocation. A builder's heap block becomes a
// UTF16String without copying its text, which is why the header has a fixed size.
#pragma once

#include <atomic>

#include "kadrel/data/UTF16Base.h"

namespace kadrel::data {

class UTF16String final : public UTF16Base {
 public:
  // Bytes in front of the units: virtual-table pointer, count, length, hash (ten units).
  static constexpr size_t kHeaderBytes = 20;

  // An owned copy of the units.
  static UTF16String* Create(const char16_t* units, int32_t count);
  // An owned string of `count` units left unset but for the terminating zero: every unit is to
  // be written through WritableUnits before the string is shared.
  static UTF16String* CreateUnset(int32_t count);
  // Builds the string in a heap block (from CheckedCalloc/CheckedRealloc) of at least
  // HeaderBytesFor(count) bytes whose units already lie at kHeaderBytes; the block is taken over.
  static UTF16String* Adopt(void* block, int32_t count);
  static size_t BlockBytesFor(int32_t count);

  UTF16String* Clone() const override { return IZKType::Retain(const_cast<UTF16String*>(this)); }
  const char* UTF8String() const override;
  int32_t Length() const override { return m_length; }
  const char16_t* WideCString() const override { return Units(); }
  const char16_t* Units() const override {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(this) + kHeaderBytes);
  }
  char16_t* WritableUnits() { return reinterpret_cast<char16_t*>(reinterpret_cast<char*>(this) + kHeaderBytes); }
  // The cached string hash, computed on first use (a text whose hash is 0 is hashed each time).
  uint32_t Hash() const override;
  bool Equals(const IZKType* other) const override;

 private:
  explicit UTF16String(int32_t length) : m_length(length) {}

  int32_t m_length;
  mutable std::atomic<uint32_t> m_hash{0};
};

}  // namespace kadrel::data
