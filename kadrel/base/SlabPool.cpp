#include "kadrel/base/SlabPool.h"

#include <cstdlib>
#include <new>

#include "kadrel/base/HeapChecks.h"

namespace kadrel::base {

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);

constexpr size_t RoundUp(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

}  // namespace

// Each block is preceded by its slot's header, which names the slab; a freed block's header
// links it into its slab's free list instead.
struct SlabPool::Slot {
  union {
    Slab* slab;
    Slot* nextFree;
  };
  alignas(kAlign) unsigned char block[1];
};

struct alignas(kAlign) SlabPool::Slab {
  // In the list of roomy slabs: those with fewer live blocks than slots (an empty slab is
  // freed at once).
  Slab* previous = nullptr;
  Slab* next = nullptr;
  size_t live = 0;
  size_t carved = 0;  // slots handed out at least once: those after it were never used
  Slot* freeList = nullptr;

  Slot* SlotAt(size_t index, size_t slotBytes) {
    return reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(this + 1) + index * slotBytes);
  }
};

SlabPool::SlabPool(size_t blockBytes, size_t blocksPerSlab)
    : m_blockBytes(blockBytes),
      m_slotBytes(RoundUp(offsetof(Slot, block) + (blockBytes > 0 ? blockBytes : 1))),
      m_blocksPerSlab(blocksPerSlab > 0 ? blocksPerSlab : 1) {}

size_t SlabPool::SlabCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_slabs;
}

SlabPool::Slab* SlabPool::NewSlab() {
  void* memory = std::malloc(sizeof(Slab) + m_slotBytes * m_blocksPerSlab);
  if (memory == nullptr) throw std::bad_alloc();
  ++m_slabs;
  return new (memory) Slab();
}

void SlabPool::Unlink(Slab* slab) {
  if (slab->previous != nullptr) slab->previous->next = slab->next;
  if (slab->next != nullptr) slab->next->previous = slab->previous;
  if (m_roomy == slab) m_roomy = slab->next;
  slab->previous = slab->next = nullptr;
}

void SlabPool::PushRoomy(Slab* slab) {
  slab->previous = nullptr;
  slab->next = m_roomy;
  if (m_roomy != nullptr) m_roomy->previous = slab;
  m_roomy = slab;
}

void* SlabPool::Allocate() {
  if constexpr (kHeapChecked) return ::operator new(m_blockBytes);
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_roomy == nullptr) PushRoomy(NewSlab());
  Slab* slab = m_roomy;
  Slot* slot = slab->freeList;
  if (slot != nullptr)
    slab->freeList = slot->nextFree;
  else
    slot = slab->SlotAt(slab->carved++, m_slotBytes);
  slot->slab = slab;
  if (++slab->live == m_blocksPerSlab) Unlink(slab);
  return slot->block;
}

void SlabPool::Free(void* block) noexcept {
  if (block == nullptr) return;
  if constexpr (kHeapChecked) return ::operator delete(block);
  Slot* slot = reinterpret_cast<Slot*>(static_cast<unsigned char*>(block) - offsetof(Slot, block));
  std::lock_guard<std::mutex> hold(m_lock);
  Slab* slab = slot->slab;
  slot->nextFree = slab->freeList;
  slab->freeList = slot;
  const bool wasFull = slab->live-- == m_blocksPerSlab;
  if (slab->live == 0) {
    if (!wasFull) Unlink(slab);
    --m_slabs;
    slab->~Slab();
    std::free(slab);
    return;
  }
  if (wasFull) PushRoomy(slab);
}

}  // namespace kadrel::base
