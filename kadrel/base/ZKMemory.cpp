#include "kadrel/base/ZKMemory.h"

#include <cstdlib>

#include "kadrel/base/Throw.h"

namespace kadrel::base {

void* ZKMemory::operator new(size_t bytes) {
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) ThrowOutOfMemory();
  return memory;
}

void ZKMemory::operator delete(void* memory) noexcept { std::free(memory); }

void* ZKMemory::NewWithExtra(size_t objectBytes, size_t extraBytes) {
  void* memory = std::calloc(1, objectBytes + extraBytes);
  if (memory == nullptr) ThrowOutOfMemory();
  return memory;
}

}  // namespace kadrel::base
