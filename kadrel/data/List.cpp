/*
 * Builds and reads an immutable list whose element slots follow the object in one memory block.
 * The factories allocate that block for a known count, fill the slots and retain each element
 * once; the destructor releases each once. Queries pass the slots, or the list itself, to shared
 * helpers.
 */
#include "kadrel/data/List.h"

#include <cstring>
#include <new>

#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKMemory.h"
#include "kadrel/data/ListIter.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

List* List::CreateChecked(int32_t count, IZKType* const* items) {
  // Items() starts right behind the object, so the block must hold both: with 8-byte pointers,
  // three items add 24 bytes to sizeof(List).
  void* memory = base::ZKMemory::NewWithExtra(sizeof(List), static_cast<size_t>(count) * sizeof(IZKType*));
  auto* list = new (memory) List(count);
  for (int32_t index = 0; index < count; ++index) list->Items()[index] = IZKType::Retain(items[index]);
  return list;
}

List* List::NewWithItems(int32_t count, IZKType* const* items) {
  // Checked first, because CreateChecked uses the count and the items as they are given.
  impl::CheckItems(count, items);
  return IZKType::AutoRelease(CreateChecked(count, items));
}

void List::CreateWithCollection(List** out, IZKCollection* collection) {
  if (collection == nullptr) base::ThrowNullPtr();
  const int32_t count = collection->Count();
  void* memory = base::ZKMemory::NewWithExtra(sizeof(List), static_cast<size_t>(count) * sizeof(IZKType*));
  auto* list = new (memory) List(count);
  try {
    // This copies bare pointers. Retaining waits until the whole copy has succeeded, so the slots
    // never hold a mix of retained and unretained elements.
    if (count > 0) collection->GetObjects(list->Items());
  } catch (...) {
    // Nothing in the slots is retained yet: cleared, the list's destructor releases nothing.
    std::memset(static_cast<void*>(list->Items()), 0, static_cast<size_t>(count) * sizeof(IZKType*));
    IZKType::Release(list);
    throw;
  }
  for (int32_t index = 0; index < count; ++index) IZKType::Retain(list->Items()[index]);
  *out = list;
}

List* List::NewWithCollection(IZKCollection* collection) {
  List* list = nullptr;
  CreateWithCollection(&list, collection);
  return IZKType::AutoRelease(list);
}

List::~List() {
  for (int32_t index = 0; index < m_count; ++index) IZKType::Release(Items()[index]);
}

bool List::Equals(const IZKType* other) const { return impl::ListEquals(this, other); }

// The count alone is used, so lists of the same length all collide in a hash table and Equals has
// to tell them apart.
uint32_t List::Hash() const { return static_cast<uint32_t>(m_count); }

void List::Describe(IZKStringAppender* out) const { impl::DescribeList(this, out); }

// As the list cannot change, its clone is the same object with one more reference.
IZKList* List::Clone() const { return IZKType::Retain(const_cast<List*>(this)); }

int32_t List::Count() const { return m_count; }

IZKIterator* List::Iterator() const { return ListIter::New(this); }

void List::GetObjects(IZKType** buffer) const { impl::GetItems(Items(), m_count, buffer); }

bool List::Contains(const IZKType* object) const { return impl::ListContains(this, object); }

bool List::ContainsAll(const IZKCollection* other) const { return impl::ContainsAll(this, other); }

void List::GetRange(IZKType** buffer, ZKRange range) const { impl::GetItemRange(Items(), m_count, buffer, range); }

IZKType* List::ObjectAt(int32_t index) const { return impl::ItemAt(Items(), m_count, index); }

}  // namespace kadrel::data
