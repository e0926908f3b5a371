// Object header of every reference-counted object: the virtual-table pointer, then a signed
// 32-bit count changed only atomically, so objects may be retained and released on any thread.
// A count with bit 31 set marks an immortal object that retain and release leave alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kadrel/base/IZKBase.h"

namespace kadrel {
class IZKType;
}

namespace kadrel::base {

class ZKMemory : public IZKBase {
 public:
  static constexpr int32_t kImmortal = static_cast<int32_t>(0x80000000u);

  ZKMemory() = default;
  ZKMemory(const ZKMemory&) = delete;
  ZKMemory& operator=(const ZKMemory&) = delete;
  ~ZKMemory() noexcept(false) override {}

  // Heap memory of every object; throws ZKOutOfMemory when the heap refuses. A thread keeps a
  // few dozen of the small blocks it frees, for its next objects of their size, and gives them
  // back to the heap when it ends.
  static void* operator new(size_t bytes);
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* memory) noexcept;
  static void operator delete(void*, void*) noexcept {}
  // Zero-filled memory for an object that keeps its elements inline after itself; the object
  // is then built in it with placement new.
  static void* NewWithExtra(size_t objectBytes, size_t extraBytes);

  // For objects built in place: a count of 1, or the immortal mark (static storage).
  void InitCount() { m_count.store(1, std::memory_order_relaxed); }
  void MakeImmortal() { m_count.store(kImmortal, std::memory_order_relaxed); }
  bool IsImmortal() const { return m_count.load(std::memory_order_relaxed) < 0; }

 private:
  friend class kadrel::IZKType;
  mutable std::atomic<int32_t> m_count{1};
};

}  // namespace kadrel::base
