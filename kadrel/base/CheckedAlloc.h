// Heap helpers with the allocators' rules: zero-filled, size 0 frees, a null result for a
// non-zero size throws ZKOutOfMemory.
#pragma once

#include <cstddef>

namespace kadrel::base {

class IZKAllocator;

void* CheckedCalloc(size_t bytes);
// Size 0 frees the block and returns null.
void* CheckedRealloc(void* memory, size_t bytes);
// Memory from the allocator handed to an autoreleased DataWrapper that gives it back to the
// same allocator, so it lives until the current pool is popped. A null allocator throws ZKNullPtr.
void* AllocateAutoreleased(size_t bytes, IZKAllocator* allocator);

}  // namespace kadrel::base
