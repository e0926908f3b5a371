// An immutable wrapper over bytes that it owns: it gives them back to their allocator (held
// retained) when it is destroyed.
#pragma once

#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKData.h"

namespace kadrel::base {
class IZKAllocator;
}

namespace kadrel::data {

class DataWrapper final : public IZKData {
 public:
  // Takes over `bytes` (from `allocator`); autoreleased. A negative length throws
  // "length < 0"; null bytes with a non-zero length or a null allocator throw ZKNullPtr.
  static DataWrapper* New(void* bytes, int64_t length, base::IZKAllocator* allocator);
  // The owned form of New.
  static void Create(DataWrapper** out, void* bytes, int64_t length, base::IZKAllocator* allocator);

  DataWrapper* Clone() const override { return IZKType::Retain(const_cast<DataWrapper*>(this)); }
  const void* Bytes() const override { return m_bytes; }
  int64_t Length() const override { return m_length; }
  ~DataWrapper() override;

 private:
  DataWrapper(void* bytes, int64_t length, base::IZKAllocator* allocator);
  static DataWrapper* Make(void* bytes, int64_t length, base::IZKAllocator* allocator);

  ZKRef<base::IZKAllocator> m_allocator;  // released after it has freed the bytes
  int64_t m_length;
  void* m_bytes;
};

}  // namespace kadrel::data
