#include "kadrel/data/MutableSet.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/Set.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MutableSet* MutableSet::New(int32_t capacity) {
  if (capacity < 0) base::ThrowIllegalArgument("size < 0");
  return IZKType::AutoRelease(new MutableSet(impl::HashSet::CapacityFor(capacity)));
}

MutableSet::MutableSet(int32_t capacity) : table_{impl::HashSet::AllocateSlots(capacity), 0, capacity} {}

MutableSet::~MutableSet() {
  impl::HashSet::ReleaseAll(table_);
  impl::HashSet::FreeSlots(table_.slots);
}

bool MutableSet::Equals(const IZKType* other) const { return impl::SetEquals(this, other); }

uint32_t MutableSet::Hash() const { return static_cast<uint32_t>(table_.count); }

void MutableSet::Describe(IZKStringAppender* out) const { impl::DescribeSet(this, out); }

IZKSet* MutableSet::Clone() const { return Set::CreateCopy(this); }

int32_t MutableSet::Count() const { return table_.count; }

IZKIterator* MutableSet::Iterator() const {
  return IZKType::AutoRelease(new impl::HashSet::Iter(table_.slots, table_.capacity));
}

void MutableSet::GetObjects(IZKType** buffer) const { impl::HashSet::GetElements(table_, buffer); }

bool MutableSet::Contains(const IZKType* object) const { return Member(object) != nullptr; }

bool MutableSet::ContainsAll(const IZKCollection* other) const { return impl::ContainsAll(this, other); }

IZKType* MutableSet::Member(const IZKType* object) const { return impl::HashSet::Member(table_, object); }

IZKType* MutableSet::Put(IZKType* object) { return impl::HashSet::Put(table_, object); }

IZKType* MutableSet::Add(IZKType* object) { return impl::HashSet::Add(table_, object); }

IZKType* MutableSet::Replace(IZKType* object) { return impl::HashSet::Replace(table_, object); }

bool MutableSet::Remove(const IZKType* object) { return impl::HashSet::Remove(table_, object); }

void MutableSet::Clear() { impl::HashSet::Clear(table_); }

}  // namespace kadrel::data
