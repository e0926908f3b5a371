/*
 * Implements a set with linear probing over a Table that the caller holds. Operations on a given
 * object start with Walk, which steps on from the hash's slot until it meets an equal element, an
 * empty slot or its starting point; the Probe it returns says where to store, replace or remove.
 * Operations that can rehash free the old slot array, so they need slots from AllocateSlots.
 */
#include "kadrel/impl/HashSet.h"

#include <bit>
#include <cstdlib>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::impl {

uint32_t HashSet::Spread(uint32_t hash) {
  uint32_t h = hash;
  h ^= (h >> 20) ^ (h >> 12);
  h ^= (h >> 7) ^ (h >> 4);
  return h;
}

int32_t HashSet::CapacityFor(int32_t requested) {
  // The result is a power of two, as the probe mask requires, and holds the request without
  // growing: 24 gives x = 31 and 32 slots, 25 gives x = 32 and 64 slots.
  const int32_t x = (4 * (requested > 16 ? requested : 16)) / 3 - 1;
  return static_cast<int32_t>(uint32_t{1} << std::bit_width(static_cast<uint32_t>(x)));
}

// Small sets may fill completely: counts 1, 2 and 3 give 1, 2 and 4 slots, so a walk cannot rely
// on an empty slot to stop it.
int32_t HashSet::CapacityForClone(int32_t count) {
  if (count == 0) return 1;
  const int32_t x = (4 * count) / 3 - 1;
  return static_cast<int32_t>(uint32_t{1} << std::bit_width(static_cast<uint32_t>(x)));
}

IZKType** HashSet::AllocateSlots(int32_t capacity) {
  return static_cast<IZKType**>(base::CheckedCalloc(static_cast<size_t>(capacity) * sizeof(IZKType*)));
}

void HashSet::FreeSlots(IZKType** slots) { std::free(slots); }

HashSet::Probe HashSet::Walk(const Table& table, const IZKType* object) {
  const auto mask = static_cast<uint32_t>(table.capacity - 1);
  const uint32_t start = Spread(object->Hash()) & mask;
  int32_t insert = -1;
  uint32_t index = start;
  do {
    IZKType* slot = table.slots[index];
    if (slot == nullptr) return {-1, insert >= 0 ? insert : static_cast<int32_t>(index), false};
    // The walk goes on past a tombstone, since an equal element may lie beyond it; the first one
    // is remembered as the place to insert.
    if (slot == Tombstone()) {
      if (insert < 0) insert = static_cast<int32_t>(index);
    } else if (slot->Equals(object)) {
      return {static_cast<int32_t>(index), insert, false};
    }
    index = (index + 1) & mask;
  } while (index != start);
  return {-1, insert, true};
}

HashSet::Probe HashSet::WalkForChange(Table& table, IZKType* object) {
  Probe probe = Walk(table, object);
  // A wrapped walk with the count below capacity means that the slots without an element are all
  // tombstones. Rehashing at the same capacity empties them, and the second walk is needed because
  // elements may have moved.
  if (probe.found < 0 && probe.wrapped && table.count < table.capacity) {
    Rehash(table, table.capacity);
    probe = Walk(table, object);
  }
  if (probe.found < 0 && probe.wrapped) base::ThrowIllegalState("Set overflow");
  return probe;
}

IZKType* HashSet::Member(const Table& table, const IZKType* object) {
  if (object == nullptr) base::ThrowNullPtr();
  const Probe probe = Walk(table, object);
  return probe.found >= 0 ? table.slots[probe.found] : nullptr;
}

IZKType* HashSet::StoreOver(Table& table, int32_t slot, IZKType* copy) {
  IZKType* old = table.slots[slot];
  table.slots[slot] = copy;
  IZKType::Release(old);
  return copy;
}

IZKType* HashSet::StoreNew(Table& table, int32_t slot, IZKType* copy) {
  table.slots[slot] = copy;
  ++table.count;
  // Growth may move the element to another slot, so the index is stale afterwards and the copy
  // itself is returned.
  GrowIfNeeded(table);
  return copy;
}

IZKType* HashSet::Put(Table& table, IZKType* object) {
  if (object == nullptr) base::ThrowNullPtr();
  const Probe probe = WalkForChange(table, object);
  IZKType* copy = CopyForStorage(object);
  return probe.found >= 0 ? StoreOver(table, probe.found, copy) : StoreNew(table, probe.insert, copy);
}

IZKType* HashSet::Add(Table& table, IZKType* object) {
  if (object == nullptr) base::ThrowNullPtr();
  const Probe probe = WalkForChange(table, object);
  if (probe.found >= 0) return table.slots[probe.found];
  return StoreNew(table, probe.insert, CopyForStorage(object));
}

IZKType* HashSet::Replace(Table& table, IZKType* object) {
  if (object == nullptr) base::ThrowNullPtr();
  // A walk that went round the whole table without finding the object proves it absent.
  const Probe probe = Walk(table, object);
  if (probe.found < 0) return nullptr;
  return StoreOver(table, probe.found, CopyForStorage(object));
}

bool HashSet::Remove(Table& table, const IZKType* object) {
  if (object == nullptr) base::ThrowNullPtr();
  const Probe probe = Walk(table, object);
  if (probe.found < 0) return false;
  IZKType* old = table.slots[probe.found];
  // An empty slot here would cut off elements that were placed beyond it on the same probe run.
  table.slots[probe.found] = Tombstone();
  --table.count;
  ClearTombstoneRun(table, probe.found);
  IZKType::Release(old);
  return true;
}

void HashSet::ClearTombstoneRun(Table& table, int32_t removed) {
  // When the next slot is empty, a walk through the removed slot would end there anyway, so the
  // tombstones leading up to it can go: with 3 and 4 tombstones and 5 empty, both are emptied.
  // Slot 0 and the last slot keep theirs.
  if (removed == table.capacity - 1 || table.slots[removed + 1] != nullptr) return;
  for (int32_t index = removed; index > 0 && table.slots[index] == Tombstone(); --index) {
    table.slots[index] = nullptr;
  }
}

void HashSet::Clear(Table& table) {
  int32_t last = -1;
  for (int32_t index = 0; index < table.capacity; ++index) {
    if (HoldsElement(table.slots[index])) last = index;
  }
  for (int32_t index = 0; index <= last; ++index) {
    IZKType* slot = table.slots[index];
    table.slots[index] = nullptr;
    if (HoldsElement(slot)) IZKType::Release(slot);
  }
  table.count = 0;
}

void HashSet::GetElements(const Table& table, IZKType** buffer) {
  if (buffer == nullptr) base::ThrowNullPtr();
  int32_t next = 0;
  for (int32_t index = 0; index < table.capacity; ++index) {
    if (HoldsElement(table.slots[index])) buffer[next++] = table.slots[index];
  }
}

// The slots keep their old pointers and the count is unchanged, so the elements must not be
// reached through the table afterwards.
void HashSet::ReleaseAll(Table& table) {
  for (int32_t index = 0; index < table.capacity; ++index) {
    if (HoldsElement(table.slots[index])) IZKType::Release(table.slots[index]);
  }
}

// Takes over the caller's reference without a Retain. The table must have an empty slot, or the
// loop never ends.
void HashSet::PlaceNew(Table& table, IZKType* element) {
  const auto mask = static_cast<uint32_t>(table.capacity - 1);
  uint32_t index = Spread(element->Hash()) & mask;
  while (table.slots[index] != nullptr) index = (index + 1) & mask;
  table.slots[index] = element;
  ++table.count;
}

void HashSet::GrowIfNeeded(Table& table) {
  // With 32 slots the limit is 24, so the 25th element doubles the table.
  if (table.count > table.capacity * 3 / 4) Rehash(table, table.capacity * 2);
}

void HashSet::Rehash(Table& table, int32_t capacity) {
  Table rebuilt{AllocateSlots(capacity), 0, capacity};
  // Hash is virtual and may throw. Until the final assignment the old table is unchanged and still
  // owns the elements, so only the new array is freed.
  try {
    for (int32_t index = 0; index < table.capacity; ++index) {
      if (HoldsElement(table.slots[index])) PlaceNew(rebuilt, table.slots[index]);
    }
  } catch (...) {
    FreeSlots(rebuilt.slots);
    throw;
  }
  FreeSlots(table.slots);
  table = rebuilt;
}

HashSet::Iter::Iter(IZKType* const* slots, int32_t capacity) : m_slots(slots), m_capacity(capacity), m_current(0) {
  Skip();
}

// Leaves m_current on an element or at m_capacity, the state that HasNext and Next rely on.
void HashSet::Iter::Skip() {
  while (m_current < m_capacity && !HoldsElement(m_slots[m_current])) ++m_current;
}

bool HashSet::Iter::HasNext() { return m_current < m_capacity; }

IZKType* HashSet::Iter::Next() {
  if (m_current >= m_capacity) base::ThrowIllegalState("m_current == m_limit");
  IZKType* element = m_slots[m_current++];
  Skip();
  return element;
}

}  // namespace kadrel::impl
