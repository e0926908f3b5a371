/*
 * Turns C heap failures into exceptions and can tie a block from a given allocator to an
 * autoreleased wrapper.
 */
#include "kadrel/base/CheckedAlloc.h"

#include <cstdlib>

#include "kadrel/base/IZKAllocator.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/DataWrapper.h"

namespace kadrel::base {

void* CheckedCalloc(size_t bytes) {
  void* memory = std::calloc(1, bytes);
  if (memory == nullptr && bytes != 0) ThrowOutOfMemory();
  return memory;
}

void* CheckedRealloc(void* memory, size_t bytes) {
  if (bytes == 0) {
    std::free(memory);
    return nullptr;
  }
  void* moved = std::realloc(memory, bytes);
  // Size 0 has already returned, so null here means failure, with the old block intact.
  if (moved == nullptr) ThrowOutOfMemory();
  return moved;
}

void* AllocateAutoreleased(size_t bytes, IZKAllocator* allocator) {
  if (allocator == nullptr) ThrowNullPtr();
  void* memory = allocator->Allocate(bytes);
  // Nothing owns the block until New succeeds, so a throw must free it here.
  try {
    data::DataWrapper::New(memory, static_cast<int64_t>(bytes), allocator);
  } catch (...) {
    allocator->Free(memory);
    throw;
  }
  return memory;
}

}  // namespace kadrel::base
