/*
 * Owns a slot table and passes it to the HashSet functions, which do the searching and changing.
 * The set itself only manages the table's lifetime: New works out the slot count, the constructor
 * allocates the slots and the destructor gives them back. Clone produces an immutable Set.
 */
#include "kadrel/data/MutableSet.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/Set.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MutableSet* MutableSet::New(int32_t capacity) {
  if (capacity < 0) base::ThrowIllegalArgument("size < 0");
  // Callers count elements but the constructor counts slots, so CapacityFor must convert the
  // number first.
  return IZKType::AutoRelease(new MutableSet(impl::HashSet::CapacityFor(capacity)));
}

MutableSet::MutableSet(int32_t capacity) : m_table{impl::HashSet::AllocateSlots(capacity), 0, capacity} {}

MutableSet::~MutableSet() {
  // The elements are reached through the slots, so they must be released before the slot array is
  // freed.
  impl::HashSet::ReleaseAll(m_table);
  impl::HashSet::FreeSlots(m_table.slots);
}

bool MutableSet::Equals(const IZKType* other) const { return impl::SetEquals(this, other); }

uint32_t MutableSet::Hash() const { return static_cast<uint32_t>(m_table.count); }

void MutableSet::Describe(IZKStringAppender* out) const { impl::DescribeSet(this, out); }

IZKSet* MutableSet::Clone() const { return Set::CreateCopy(this); }

int32_t MutableSet::Count() const { return m_table.count; }

IZKIterator* MutableSet::Iterator() const {
  // The iterator receives the slot array and capacity as they are at this moment and does not
  // follow later changes to the table.
  return IZKType::AutoRelease(new impl::HashSet::Iter(m_table.slots, m_table.capacity));
}

void MutableSet::GetObjects(IZKType** buffer) const { impl::HashSet::GetElements(m_table, buffer); }

// Membership is decided by Member, so both lookups agree on what counts as equal.
bool MutableSet::Contains(const IZKType* object) const { return Member(object) != nullptr; }

bool MutableSet::ContainsAll(const IZKCollection* other) const { return impl::ContainsAll(this, other); }

IZKType* MutableSet::Member(const IZKType* object) const { return impl::HashSet::Member(m_table, object); }

IZKType* MutableSet::Put(IZKType* object) { return impl::HashSet::Put(m_table, object); }

IZKType* MutableSet::Add(IZKType* object) { return impl::HashSet::Add(m_table, object); }

IZKType* MutableSet::Replace(IZKType* object) { return impl::HashSet::Replace(m_table, object); }

bool MutableSet::Remove(const IZKType* object) { return impl::HashSet::Remove(m_table, object); }

void MutableSet::Clear() { impl::HashSet::Clear(m_table); }

}  // namespace kadrel::data
