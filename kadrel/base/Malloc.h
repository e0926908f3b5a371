// The runtime heap: calloc, free and realloc (a non-null block with size 0 is freed).
#pragma once

#include "kadrel/base/IZKAllocator.h"

namespace kadrel::base {

class Malloc final : public IZKAllocator {
 public:
  static Malloc* Instance();
  void* Allocate(size_t bytes) override;
  void Free(void* memory) override;
  void* Reallocate(void* memory, size_t bytes) override;
};

}  // namespace kadrel::base
