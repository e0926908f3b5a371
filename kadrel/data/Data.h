// The immutable byte buffer of fewer than 131072 bytes, stored in the object's own allocation;
// larger buffers live in page memory behind a DataWrapper (see Create). Immutable, so it may be
// shared by any threads.
#pragma once

#include "kadrel/data/IZKData.h"

namespace kadrel::data {

class Data final : public IZKData {
 public:
  static constexpr int64_t kInlineLimit = 131072;

  // An owned immutable copy of `length` bytes: inline below kInlineLimit, else in page memory.
  // A negative length throws "length < 0"; null bytes with a non-zero length ZKNullPtr.
  static IZKData* Create(const void* bytes, int64_t length);

  Data* Clone() const override { return IZKType::Retain(const_cast<Data*>(this)); }
  const void* Bytes() const override { return this + 1; }
  int64_t Length() const override { return m_length; }

 private:
  explicit Data(int32_t length) : m_length(length) {}

  int32_t m_length;
};

}  // namespace kadrel::data
