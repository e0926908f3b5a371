/*
 * Copies a set into one allocation that holds the object and its slot array, and answers the
 * read-only queries from that array. CreateCopy fills the slots one element at a time; the later
 * calls pass a View of slots, count and capacity to the shared hash-set helpers. The count stays
 * fixed once CreateCopy has returned, so Clone can hand out the same object with one more
 * reference.
 */
#include "kadrel/data/Set.h"

#include <new>

#include "kadrel/base/ZKMemory.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

Set* Set::CreateCopy(const IZKSet* set) {
  const int32_t count = set->Count();
  const int32_t capacity = impl::HashSet::CapacityForClone(count);
  void* memory = base::ZKMemory::NewWithExtra(sizeof(Set), static_cast<size_t>(capacity) * sizeof(IZKType*));
  auto* copy = new (memory) Set(capacity);
  try {
    impl::HashSet::Table table = copy->View();
    IZKIterator* iterator = set->Iterator();
    while (iterator->HasNext()) {
      impl::HashSet::PlaceNew(table, impl::CopyForStorage(iterator->Next()));
      // The table is a separate value, so its count is written back after each element. If the
      // next step throws, the destructor run by Release then sees the elements placed so far.
      copy->m_count = table.count;
    }
  } catch (...) {
    IZKType::Release(copy);
    throw;
  }
  return copy;
}

Set::~Set() {
  impl::HashSet::Table table = View();
  impl::HashSet::ReleaseAll(table);
}

bool Set::Equals(const IZKType* other) const { return impl::SetEquals(this, other); }

// Equal sets have equal counts, so they hash alike; different sets of one size collide.
uint32_t Set::Hash() const { return static_cast<uint32_t>(m_count); }

void Set::Describe(IZKStringAppender* out) const { impl::DescribeSet(this, out); }

IZKSet* Set::Clone() const { return IZKType::Retain(const_cast<Set*>(this)); }

int32_t Set::Count() const { return m_count; }

IZKIterator* Set::Iterator() const { return IZKType::AutoRelease(new impl::HashSet::Iter(Slots(), m_capacity)); }

void Set::GetObjects(IZKType** buffer) const { impl::HashSet::GetElements(View(), buffer); }

bool Set::Contains(const IZKType* object) const { return Member(object) != nullptr; }

bool Set::ContainsAll(const IZKCollection* other) const { return impl::ContainsAll(this, other); }

IZKType* Set::Member(const IZKType* object) const { return impl::HashSet::Member(View(), object); }

}  // namespace kadrel::data
