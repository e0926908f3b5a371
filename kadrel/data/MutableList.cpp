/*
 * Stores retained pointers in one contiguous array, with one reference held for each occupied
 * slot. Insertions go through MakeRoom, which only shifts raw pointers; the caller then fills the
 * gap and raises m_count. Removals go through RemoveRange, which closes the gap before it gives up
 * the references. Read-only calls pass the array or the list itself to shared helpers.
 */
#include "kadrel/data/MutableList.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/List.h"
#include "kadrel/data/ListIter.h"
#include "kadrel/data/Nil.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MutableList* MutableList::New(int32_t capacity) {
  MutableList* list = nullptr;
  Create(&list, capacity);
  return IZKType::AutoRelease(list);
}

void MutableList::Create(MutableList** out, int32_t capacity) {
  if (capacity < 0) base::ThrowIllegalArgument("size < 0");
  *out = new MutableList();
}

MutableList::~MutableList() {
  for (int32_t index = 0; index < m_count; ++index) IZKType::Release(m_items[index]);
  std::free(m_items);
}

bool MutableList::Equals(const IZKType* other) const { return impl::ListEquals(this, other); }

// The hash is just the element count: constant time, but lists of the same length collide and the
// hash changes as the list grows or shrinks.
uint32_t MutableList::Hash() const { return static_cast<uint32_t>(m_count); }

void MutableList::Describe(IZKStringAppender* out) const { impl::DescribeList(this, out); }

IZKList* MutableList::Clone() const { return List::CreateChecked(m_count, m_items); }

int32_t MutableList::Count() const { return m_count; }

IZKIterator* MutableList::Iterator() const { return ListIter::New(this); }

void MutableList::GetObjects(IZKType** buffer) const { impl::GetItems(m_items, m_count, buffer); }

bool MutableList::Contains(const IZKType* object) const { return impl::ListContains(this, object); }

bool MutableList::ContainsAll(const IZKCollection* other) const { return impl::ContainsAll(this, other); }

void MutableList::GetRange(IZKType** buffer, ZKRange range) const {
  impl::GetItemRange(m_items, m_count, buffer, range);
}

IZKType* MutableList::ObjectAt(int32_t index) const { return impl::ItemAt(m_items, m_count, index); }

// Moves pointers without touching reference counts and leaves m_count alone. Until the caller
// fills the gap, its slots hold zeros or stale pointers, so nothing may read or release them.
void MutableList::MakeRoom(int32_t index, int32_t count) {
  if (m_capacity - m_count < count) {
    // The first insertion of one element gets 8 slots; adding one to a full list of 8 needs 9 and
    // gets 16.
    const int64_t needed = std::max<int64_t>(int64_t{m_count} + count, 8);
    const auto capacity = static_cast<int32_t>(std::bit_ceil(static_cast<uint64_t>(needed)));
    auto* grown = static_cast<IZKType**>(base::CheckedCalloc(static_cast<size_t>(capacity) * sizeof(IZKType*)));
    // Copying the two sides of the gap separately avoids a second shift: an insertion at index 2
    // of 8 copies two pointers, then puts the other six from slot 3 on.
    if (index > 0) std::memcpy(grown, m_items, static_cast<size_t>(index) * sizeof(IZKType*));
    if (m_count > index) {
      std::memcpy(grown + index + count, m_items + index, static_cast<size_t>(m_count - index) * sizeof(IZKType*));
    }
    std::free(m_items);
    m_items = grown;
    m_capacity = capacity;
  } else if (m_count > index) {
    // Source and target overlap here, so memmove is required.
    std::memmove(m_items + index + count, m_items + index, static_cast<size_t>(m_count - index) * sizeof(IZKType*));
  }
}

IZKMutableList* MutableList::Add(int32_t count, IZKType* const* objects) {
  impl::CheckItems(count, objects);
  if (count == 0) return this;
  MakeRoom(m_count, count);
  for (int32_t index = 0; index < count; ++index) m_items[m_count + index] = IZKType::Retain(objects[index]);
  m_count += count;
  return this;
}

IZKMutableList* MutableList::InsertAt(int32_t index, IZKType* object) {
  // The unsigned comparison also rejects negative indexes, since -1 becomes 4294967295. An index
  // equal to m_count is accepted and appends.
  if (static_cast<uint32_t>(index) > static_cast<uint32_t>(m_count)) base::ThrowBadIndex(index, m_count + 1);
  if (object == nullptr) base::ThrowNullPtr();
  MakeRoom(index, 1);
  m_items[index] = IZKType::Retain(object);
  ++m_count;
  return this;
}

IZKMutableList* MutableList::ReplaceAt(int32_t index, IZKType* object) {
  IZKType* old = impl::ItemAt(m_items, m_count, index);
  if (object == nullptr) base::ThrowNullPtr();
  // The new object is retained before the old one is released, so replacing an element with itself
  // cannot destroy it.
  m_items[index] = IZKType::Retain(object);
  IZKType::Release(old);
  return this;
}

IZKMutableList* MutableList::RemoveRange(ZKRange range) {
  base::CheckRange(range, m_count);
  if (range.length == 0) return this;
  const auto location = static_cast<int32_t>(range.location);
  const auto length = static_cast<int32_t>(range.length);
  // The gap is closed before releasing, so a destructor that looks at the list sees it whole.
  IZKType* removedInline[16];
  // Up to 16 pointers are saved on the stack. A longer range allocates here, before the list has
  // changed, so a failed allocation leaves it intact.
  IZKType** removed = length <= 16
                          ? removedInline
                          : static_cast<IZKType**>(base::CheckedCalloc(static_cast<size_t>(length) * sizeof(IZKType*)));
  std::memcpy(removed, m_items + location, static_cast<size_t>(length) * sizeof(IZKType*));
  // With 10 elements and the range {3, 2}, slots 5 to 9 move to 3 to 7, the count becomes 8 and
  // slots 8 and 9 are zeroed.
  std::memmove(m_items + location, m_items + location + length,
               static_cast<size_t>(m_count - location - length) * sizeof(IZKType*));
  m_count -= length;
  std::memset(m_items + m_count, 0, static_cast<size_t>(length) * sizeof(IZKType*));
  for (int32_t index = 0; index < length; ++index) IZKType::Release(removed[index]);
  if (removed != removedInline) std::free(removed);
  return this;
}

void MutableList::RemoveObject(IZKType* object) {
  for (int32_t index = m_count - 1; index >= 0; --index) {
    // Releasing an element can run a destructor that shortens the list, so the index is tested
    // against the live count again.
    if (index < m_count && m_items[index]->Equals(object)) RemoveRange(ZKRange{index, 1});
  }
}

void MutableList::RemoveObjectsIn(IZKList* list) {
  if (list == nullptr) base::ThrowNullPtr();
  const int32_t count = list->Count();
  for (int32_t index = 0; index < count; ++index) RemoveObject(list->ObjectAt(index));
}

void MutableList::SetCount(int32_t count) {
  if (count < 0) base::ThrowIllegalArgument("size < 0");
  if (count < m_count) {
    RemoveRange(ZKRange{count, m_count - count});
    return;
  }
  if (count == m_count) return;
  MakeRoom(m_count, count - m_count);
  IZKType* nil = Nil::Instance();
  // Each new slot takes its own reference to Nil, which balances the release that removal or the
  // destructor will make.
  for (int32_t index = m_count; index < count; ++index) m_items[index] = IZKType::Retain(nil);
  m_count = count;
}

}  // namespace kadrel::data
