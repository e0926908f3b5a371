// Page memory from VirtualAlloc (committed, read-write); it cannot be reallocated.
#pragma once

#include "kadrel/base/IZKAllocator.h"

namespace kadrel::base {

class WinVMAlloc final : public IZKAllocator {
 public:
  static WinVMAlloc* Instance();
  void* Allocate(size_t bytes) override;
  void Free(void* memory) override;
  // Always throws ZKUnsupportedOperation.
  void* Reallocate(void* memory, size_t bytes) override;
};

}  // namespace kadrel::base
