#include "kadrel/base/ZKMemory.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kadrel/base/HeapChecks.h"
#include "kadrel/base/Throw.h"

namespace kadrel::base {

namespace {

// The blocks of small objects that a thread frees are kept, a few dozen of each size, for the
// next objects it makes: set-up makes and frees a few hundred objects per manifest, which the
// heap would otherwise sort into its bins and consolidate again each time. A block is filed by
// what it can hold, so it only ever serves a request it fits.
constexpr size_t kStep = 16;
constexpr size_t kClasses = 17;  // blocks up to 256 bytes with the heap's own header
constexpr uint32_t kKeptPerClass = 32;

struct KeptBlock {
  KeptBlock* next;
};

// Plain data, so that objects freed late in the thread's exit still find it; the cleaner gives
// the blocks back at exit and keeps none from then on.
struct KeptBlocks {
  KeptBlock* first[kClasses];
  uint32_t count[kClasses];
  bool cleanerSet;
  bool ended;
};
thread_local KeptBlocks t_kept{};

struct KeptBlocksCleaner {
  KeptBlocksCleaner() = default;
  KeptBlocksCleaner(const KeptBlocksCleaner&) = delete;
  KeptBlocksCleaner& operator=(const KeptBlocksCleaner&) = delete;
  ~KeptBlocksCleaner() {
    for (size_t i = 0; i < kClasses; ++i) {
      while (KeptBlock* block = t_kept.first[i]) {
        t_kept.first[i] = block->next;
        std::free(block);
      }
      t_kept.count[i] = 0;
    }
    t_kept.ended = true;
  }
};
thread_local KeptBlocksCleaner t_cleaner;

// Every block filed under a request's class holds the request: a block holding `usable` bytes
// is filed under (usable + 8) / 16, and a request of n bytes looks under that class rounded up.
size_t RequestClass(size_t bytes) { return (bytes + 8 + kStep - 1) / kStep; }

void* TakeKept(size_t bytes) {
  if constexpr (kHeapChecked) return nullptr;
  const size_t index = RequestClass(bytes);
  if (index >= kClasses) return nullptr;
  KeptBlock* block = t_kept.first[index];
  if (block == nullptr) return nullptr;
  t_kept.first[index] = block->next;
  --t_kept.count[index];
  return block;
}

bool Keep(void* memory) {
  if constexpr (kHeapChecked) return false;
  const size_t index = (malloc_usable_size(memory) + 8) / kStep;
  if (index >= kClasses || t_kept.count[index] >= kKeptPerClass || t_kept.ended) return false;
  if (!t_kept.cleanerSet) {
    t_kept.cleanerSet = true;
    static_cast<void>(&t_cleaner);
  }
  auto* block = static_cast<KeptBlock*>(memory);
  block->next = t_kept.first[index];
  t_kept.first[index] = block;
  ++t_kept.count[index];
  return true;
}

}  // namespace

void* ZKMemory::operator new(size_t bytes) {
  if (void* kept = TakeKept(bytes)) return kept;
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) ThrowOutOfMemory();
  return memory;
}

void ZKMemory::operator delete(void* memory) noexcept {
  if (memory != nullptr && !Keep(memory)) std::free(memory);
}

void* ZKMemory::NewWithExtra(size_t objectBytes, size_t extraBytes) {
  const size_t bytes = objectBytes + extraBytes;
  if (void* kept = TakeKept(bytes)) return std::memset(kept, 0, bytes);
  void* memory = std::calloc(1, bytes);
  if (memory == nullptr) ThrowOutOfMemory();
  return memory;
}

}  // namespace kadrel::base
