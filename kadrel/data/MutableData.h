// The growable byte buffer. Its storage is reallocated to a power of two (at least 16 bytes)
// when it is too small or less than half used. One thread at a time.
#pragma once

#include "kadrel/data/IZKMutableData.h"

namespace kadrel::data {

class MutableData final : public IZKMutableData {
 public:
  // Autoreleased buffer of `length` zero bytes; negative throws ZKIllegalArgument "size < 0".
  static MutableData* New(int64_t length = 0);

  // An owned immutable copy (kadrel::data::Data::Create).
  IZKData* Clone() const override;
  const void* Bytes() const override { return m_bytes; }
  int64_t Length() const override { return m_length; }
  void* MutableBytes() override { return m_bytes; }
  void SetLength(int64_t length) override;

  int64_t Capacity() const { return m_capacity; }
  // Copies every byte into `buffer`; a null buffer with a non-zero length throws ZKNullPtr.
  void GetBytes(void* buffer) const;
  // A zero-terminated copy from CheckedCalloc that the caller frees with free().
  char* CopyCString() const;

  ~MutableData() override;

 private:
  MutableData() = default;

  int64_t m_length = 0;
  int64_t m_capacity = 0;
  void* m_bytes = nullptr;
};

}  // namespace kadrel::data
