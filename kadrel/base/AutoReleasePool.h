// Per-thread stack of pools that hold autoreleased objects until the pool is popped.
//
// Pools are strictly per thread and take no lock: AutoRelease always queues into the calling
// thread's top pool. A pool holds 127 objects inline and then one 1024-byte block per further
// 127. An object autoreleased while its pool drains (by a destructor the drain runs) is queued
// and the drain goes on until the pool is empty, so nothing handed out during a drain dangles.
// A popped pool is kept by the pool below it for the next push at its level, and a drained pool
// keeps one block: pools pushed and popped in a loop cost no allocation.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKAutoReleasePool.h"
#include "kadrel/thread/TLS.h"

namespace kadrel {
class IZKType;
}

namespace kadrel::base {

class AutoReleasePool final : public IZKAutoReleasePool, public thread::TLS::Base {
 public:
  static constexpr int kBlockEntries = 127;

  // The pool now current for the calling thread: the idle bottom pool when there is one,
  // else a new pool pushed on the thread's stack.
  static AutoReleasePool* Push();
  // Releases everything queued in the pool and in the pools above it; keeps the pool.
  static void Drain(AutoReleasePool* pool);
  // The calling thread's current pool, or null.
  static AutoReleasePool* Current();

  void Pop() override;
  void ThreadEnded() override;
  ~AutoReleasePool() override;

  // Queues one object (the caller has checked it is neither null nor immortal).
  void Add(const IZKType* object);
  uint32_t QueuedCount() const { return m_total; }

 private:
  struct Block {
    Block* next;
    const IZKType* entries[kBlockEntries];
  };
  static_assert(sizeof(Block) == 1024);

  AutoReleasePool(thread::TLS::Record* record, AutoReleasePool* previous);
  void DrainThis();
  void EndPoolsAbove();
  void DeleteBlock(Block* block);

  uint32_t m_total = 0;
  uint16_t m_used = 0;
  uint8_t m_inUse = 1;
  Block* m_current;
  AutoReleasePool* m_previous;
  thread::TLS::Record* m_record;
  // The pool popped from above this one, off the stack, for the next push; owned.
  AutoReleasePool* m_spare = nullptr;
  Block* m_spareBlock = nullptr;
  bool m_isSpare = false;
  Block m_first;
};

}  // namespace kadrel::base
