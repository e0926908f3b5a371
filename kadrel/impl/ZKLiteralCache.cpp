/*
 * Keeps program texts as string objects in a fixed hash table in static memory. Add hashes the
 * text, takes the lock and walks from the hashed slot until it meets the same text or an empty
 * slot, which it fills. Filled slots are never emptied or moved, so a returned literal stays
 * usable without the lock.
 */
#include "kadrel/impl/ZKLiteralCache.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kadrel/base/Fatal.h"
#include "kadrel/impl/SpinLock.h"
#include "kadrel/impl/ZKASCIIWrapper.h"
#include "win32posix/win32.h"

namespace kadrel::impl {
namespace {

// Zero-initialised static storage, usable from any static initialiser: a slot is empty while
// its byte pointer is null.
struct Slot {
  const char* bytes;
  alignas(ZKLiteral) unsigned char literal[sizeof(ZKLiteral)];
};

Slot g_slots[ZKLiteralCache::kSlots];
std::atomic<int32_t> g_count{0};
SpinLock g_lock;

void Lock() { g_lock.Lock(); }
void Unlock() { g_lock.Unlock(); }

ZKLiteral* LiteralIn(Slot& slot) { return std::launder(reinterpret_cast<ZKLiteral*>(slot.literal)); }

}  // namespace

data::IZKString* ZKLiteralCache::Add(const char* text, int32_t length) {
  uint32_t hash = data::IZKString::HashBytes(text, length);
  Lock();
  // The slot count is a power of two, so the mask wraps the walk from 1023 to 0. The entry limit
  // keeps some slots empty, so the walk ends.
  for (uint32_t index = hash & (kSlots - 1);; index = (index + 1) & (kSlots - 1)) {
    Slot& slot = g_slots[index];
    if (slot.bytes == nullptr) {
      if (g_count.load(std::memory_order_relaxed) >= kMaxEntries) {
        Unlock();
        base::FatalError("kadrel::impl::ZKLiteralCache::Add", "Literal Cache overrun!");
      }
      auto* literal = new (static_cast<void*>(slot.literal)) ZKLiteral(text, length);
      literal->MakeImmortal();
      // Marks the slot as filled, so it follows the literal's construction.
      slot.bytes = text;
      g_count.fetch_add(1, std::memory_order_relaxed);
      Unlock();
      return literal;
    }
    ZKLiteral* literal = LiteralIn(slot);
    if (literal->Length() == length && std::memcmp(slot.bytes, text, static_cast<size_t>(length) + 1) == 0) {
      Unlock();
      return literal;
    }
  }
}

int32_t ZKLiteralCache::Count() { return g_count.load(std::memory_order_relaxed); }

}  // namespace kadrel::impl
