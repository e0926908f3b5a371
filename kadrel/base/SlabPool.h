// Blocks of one size taken from slabs of a few dozen, for plain objects that are made by the
// thousand and freed together: a free is then a count in its slab rather than the heap
// coalescing the block with its neighbours, and blocks made one after another lie side by
// side. A slab goes back to the heap when its last block is freed. Any thread may use a pool.
// Under AddressSanitizer every block comes from the heap, so that its checks still see them.
#pragma once

#include <cstddef>
#include <mutex>

namespace kadrel::base {

class SlabPool {
 public:
  SlabPool(size_t blockBytes, size_t blocksPerSlab);
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;
  // Every slab has gone back with its last block: a pool must outlive its blocks (most are
  // immortal).
  ~SlabPool() = default;

  // A block of at least `blockBytes`, aligned for any type; throws std::bad_alloc.
  void* Allocate();
  // A block of this pool; null is ignored.
  void Free(void* block) noexcept;

  // The slabs holding blocks now.
  size_t SlabCount() const;

 private:
  struct Slab;
  struct Slot;

  Slab* NewSlab();
  void Unlink(Slab* slab);
  void PushRoomy(Slab* slab);

  const size_t m_blockBytes;
  const size_t m_slotBytes;
  const size_t m_blocksPerSlab;
  mutable std::mutex m_lock;
  Slab* m_roomy = nullptr;  // slabs with a free block, the one to take from first
  size_t m_slabs = 0;
};

}  // namespace kadrel::base
