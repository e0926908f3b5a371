// The three allocators, one file: they share their failure rule and their singletons.
#include <cstdlib>

#include "kadrel/base/Malloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/WinVMAlloc.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/win32/LocalAllocator.h"
#include "win32posix/win32.h"

namespace kadrel {
namespace {

// Null counts as failure only when bytes were asked for: a zero-byte request may hand null back to
// the caller without a throw.
void* Checked(void* memory, size_t bytes) {
  if (memory == nullptr && bytes != 0) base::ThrowOutOfMemory();
  return memory;
}

}  // namespace

namespace base {

Malloc* Malloc::Instance() {
  static impl::Immortal<Malloc> instance;
  return instance.Get();
}

void* Malloc::Allocate(size_t bytes) { return Checked(std::calloc(1, bytes), bytes); }

void Malloc::Free(void* memory) { std::free(memory); }

void* Malloc::Reallocate(void* memory, size_t bytes) {
  // What realloc does with size 0 differs between C libraries, so that case is settled before the
  // call.
  if (bytes == 0) {
    std::free(memory);
    return nullptr;
  }
  // If this throws, realloc has left the old block allocated and the caller still owns it.
  return Checked(std::realloc(memory, bytes), bytes);
}

WinVMAlloc* WinVMAlloc::Instance() {
  static impl::Immortal<WinVMAlloc> instance;
  return instance.Get();
}

void* WinVMAlloc::Allocate(size_t bytes) {
  // VirtualAlloc rejects size 0, so a request for 0 bytes becomes 1, which still commits a whole
  // page. Checked then sees 1, so null always throws here.
  size_t size = bytes == 0 ? 1 : bytes;
  return Checked(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), size);
}

void WinVMAlloc::Free(void* memory) {
  // MEM_RELEASE demands size 0 and the exact address Allocate returned; it gives up the whole
  // reservation.
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

void* WinVMAlloc::Reallocate(void*, size_t) { ThrowUnsupportedOperation("kadrel::base::WinVMAlloc::Reallocate"); }

}  // namespace base

namespace win32 {

LocalAllocator* LocalAllocator::Instance() {
  static impl::Immortal<LocalAllocator> instance;
  return instance.Get();
}

void* LocalAllocator::Allocate(size_t bytes) { return Checked(LocalAlloc(LMEM_ZEROINIT, bytes), bytes); }

void LocalAllocator::Free(void* memory) { LocalFree(memory); }

void* LocalAllocator::Reallocate(void* memory, size_t bytes) {
  // LocalReAlloc needs an existing block, so null starts a new one.
  if (memory == nullptr) return Allocate(bytes);
  return Checked(LocalReAlloc(memory, bytes, LMEM_ZEROINIT), bytes);
}

}  // namespace win32
}  // namespace kadrel
