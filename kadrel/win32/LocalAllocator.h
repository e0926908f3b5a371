// LocalAlloc memory (zero-filled), for blocks that Windows functions free themselves.
#pragma once

#include "kadrel/base/IZKAllocator.h"

namespace kadrel::win32 {

class LocalAllocator final : public base::IZKAllocator {
 public:
  static LocalAllocator* Instance();
  void* Allocate(size_t bytes) override;
  void Free(void* memory) override;
  void* Reallocate(void* memory, size_t bytes) override;
};

}  // namespace kadrel::win32
