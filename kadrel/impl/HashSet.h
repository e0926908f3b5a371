// The open-addressing table behind kadrel::data::Set and kadrel::data::MutableSet.
//
// Slots are empty (null), tombstones (Tombstone()) or an element owned by the set. The
// spreading, probing and sizing rules fix the sets' slot order, which iteration, Describe and
// Clone expose, so they must not change. Not thread-safe.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"
#include "kadrel/data/IZKIterator.h"

namespace kadrel::impl {

class HashSet {
 public:
  // The table's storage; the set classes own it (inline for Set, on the heap for MutableSet).
  struct Table {
    IZKType** slots;
    int32_t count;
    int32_t capacity;
  };

  static IZKType* Tombstone() { return reinterpret_cast<IZKType*>(~uintptr_t{0}); }
  static bool HoldsElement(const IZKType* slot) { return slot != nullptr && slot != Tombstone(); }

  static uint32_t Spread(uint32_t hash);
  // Capacity of a mutable set made for `requested` elements: 32 for 16 or fewer.
  static int32_t CapacityFor(int32_t requested);
  // Capacity of an immutable set of exactly `count` elements: 1 for 0 or 1.
  static int32_t CapacityForClone(int32_t count);

  // The stored element equal to `object` (element's Equals with the object), or null.
  static IZKType* Member(const Table& table, const IZKType* object);

  // The mutating operations below throw ZKNullPtr for a null object before anything changes.
  // Put: stores the object's copy, replacing an equal element; returns the stored element.
  static IZKType* Put(Table& table, IZKType* object);
  // Add: returns the equal element when present, else stores the copy and returns it.
  static IZKType* Add(Table& table, IZKType* object);
  // Replace: replaces an equal element and returns the new one; null when absent.
  static IZKType* Replace(Table& table, IZKType* object);
  static bool Remove(Table& table, const IZKType* object);
  static void Clear(Table& table);
  // Copies the element pointers in slot order; a null buffer throws ZKNullPtr.
  static void GetElements(const Table& table, IZKType** buffer);
  // Releases every element and frees nothing else.
  static void ReleaseAll(Table& table);
  // Zero-filled slot arrays of a mutable set.
  static IZKType** AllocateSlots(int32_t capacity);
  static void FreeSlots(IZKType** slots);
  // Places `element` (already owned) into its free slot without looking for an equal one and
  // without growing; used to fill a freshly sized table.
  static void PlaceNew(Table& table, IZKType* element);

  class Iter final : public data::IZKIterator {
   public:
    Iter(IZKType* const* slots, int32_t capacity);
    bool HasNext() override;
    IZKType* Next() override;

   private:
    void Skip();
    IZKType* const* m_slots;
    int32_t m_capacity;
    int32_t m_current;
  };

 private:
  struct Probe {
    int32_t found;   // slot of the equal element, or -1
    int32_t insert;  // first tombstone or the empty slot that ended the walk, or -1
    bool wrapped;    // came back to the start slot without meeting an empty slot
  };
  static Probe Walk(const Table& table, const IZKType* object);
  // A walk for a change: reclaims the tombstones of a table that has no empty slot left before
  // calling it full.
  static Probe WalkForChange(Table& table, IZKType* object);
  // Stores an owned copy over the equal element in `slot`, releasing that element.
  static IZKType* StoreOver(Table& table, int32_t slot, IZKType* copy);
  // Stores an owned copy in the free `slot`, then grows the table when it is too full.
  static IZKType* StoreNew(Table& table, int32_t slot, IZKType* copy);
  static void Rehash(Table& table, int32_t capacity);
  static void GrowIfNeeded(Table& table);
  static void ClearTombstoneRun(Table& table, int32_t removed);
};

}  // namespace kadrel::impl
