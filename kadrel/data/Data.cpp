/*
 * Copies caller bytes into an immutable buffer, choosing the storage by size: 131071 bytes still
 * go inline after the object, 131072 go to page memory owned by a DataWrapper. Either way the
 * caller receives one owned reference.
 */
#include "kadrel/data/Data.h"

#include <cstring>
#include <new>

#include "kadrel/base/Throw.h"
#include "kadrel/base/WinVMAlloc.h"
#include "kadrel/base/ZKMemory.h"
#include "kadrel/data/DataWrapper.h"

namespace kadrel::data {

IZKData* Data::Create(const void* bytes, int64_t length) {
  base::CheckLength(length, bytes);
  if (length >= kInlineLimit) {
    base::WinVMAlloc* pages = base::WinVMAlloc::Instance();
    void* copy = pages->Allocate(static_cast<size_t>(length));
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    DataWrapper* wrapper = nullptr;
    try {
      DataWrapper::Create(&wrapper, copy, length, pages);
    } catch (...) {
      // No wrapper owns the pages yet, so they must be freed here; after success its destructor
      // frees them.
      pages->Free(copy);
      throw;
    }
    return wrapper;
  }
  void* memory = base::ZKMemory::NewWithExtra(sizeof(Data), static_cast<size_t>(length));
  auto* data = new (memory) Data(static_cast<int32_t>(length));
  // Bytes may be null when the length is 0, and memcpy must not be given null.
  if (length > 0) std::memcpy(static_cast<void*>(data + 1), bytes, static_cast<size_t>(length));
  return data;
}

}  // namespace kadrel::data
