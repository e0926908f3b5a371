// A source of memory. The three allocators (Malloc, win32::LocalAllocator, WinVMAlloc) are
// immortal singletons that any thread may use. A null result for a non-zero size throws
// ZKOutOfMemory; 0 bytes may give null.
#pragma once

#include <cstddef>

#include "kadrel/base/IZKType.h"

namespace kadrel::base {

class IZKAllocator : public IZKType {
 public:
  // Zero-filled memory.
  virtual void* Allocate(size_t bytes) = 0;
  virtual void Free(void* memory) = 0;
  virtual void* Reallocate(void* memory, size_t bytes) = 0;
};

}  // namespace kadrel::base
