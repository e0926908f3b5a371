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
  for (int32_t index = 0; index < count_; ++index) IZKType::Release(items_[index]);
  std::free(items_);
}

bool MutableList::Equals(const IZKType* other) const { return impl::ListEquals(this, other); }

uint32_t MutableList::Hash() const { return static_cast<uint32_t>(count_); }

void MutableList::Describe(IZKStringAppender* out) const { impl::DescribeList(this, out); }

IZKList* MutableList::Clone() const { return List::CreateChecked(count_, items_); }

int32_t MutableList::Count() const { return count_; }

IZKIterator* MutableList::Iterator() const { return ListIter::New(this); }

void MutableList::GetObjects(IZKType** buffer) const { impl::GetItems(items_, count_, buffer); }

bool MutableList::Contains(const IZKType* object) const { return impl::ListContains(this, object); }

bool MutableList::ContainsAll(const IZKCollection* other) const { return impl::ContainsAll(this, other); }

void MutableList::GetRange(IZKType** buffer, ZKRange range) const { impl::GetItemRange(items_, count_, buffer, range); }

IZKType* MutableList::ObjectAt(int32_t index) const { return impl::ItemAt(items_, count_, index); }

void MutableList::MakeRoom(int32_t index, int32_t count) {
  if (capacity_ - count_ < count) {
    const int64_t needed = std::max<int64_t>(int64_t{count_} + count, 8);
    const auto capacity = static_cast<int32_t>(std::bit_ceil(static_cast<uint64_t>(needed)));
    auto* grown = static_cast<IZKType**>(base::CheckedCalloc(static_cast<size_t>(capacity) * sizeof(IZKType*)));
    if (index > 0) std::memcpy(grown, items_, static_cast<size_t>(index) * sizeof(IZKType*));
    if (count_ > index) {
      std::memcpy(grown + index + count, items_ + index, static_cast<size_t>(count_ - index) * sizeof(IZKType*));
    }
    std::free(items_);
    items_ = grown;
    capacity_ = capacity;
  } else if (count_ > index) {
    std::memmove(items_ + index + count, items_ + index, static_cast<size_t>(count_ - index) * sizeof(IZKType*));
  }
}

IZKMutableList* MutableList::Add(int32_t count, IZKType* const* objects) {
  impl::CheckItems(count, objects);
  if (count == 0) return this;
  MakeRoom(count_, count);
  for (int32_t index = 0; index < count; ++index) items_[count_ + index] = IZKType::Retain(objects[index]);
  count_ += count;
  return this;
}

IZKMutableList* MutableList::InsertAt(int32_t index, IZKType* object) {
  if (static_cast<uint32_t>(index) > static_cast<uint32_t>(count_)) base::ThrowBadIndex(index, count_ + 1);
  if (object == nullptr) base::ThrowNullPtr();
  MakeRoom(index, 1);
  items_[index] = IZKType::Retain(object);
  ++count_;
  return this;
}

IZKMutableList* MutableList::ReplaceAt(int32_t index, IZKType* object) {
  IZKType* old = impl::ItemAt(items_, count_, index);
  if (object == nullptr) base::ThrowNullPtr();
  items_[index] = IZKType::Retain(object);
  IZKType::Release(old);
  return this;
}

IZKMutableList* MutableList::RemoveRange(ZKRange range) {
  base::CheckRange(range, count_);
  if (range.length == 0) return this;
  const auto location = static_cast<int32_t>(range.location);
  const auto length = static_cast<int32_t>(range.length);
  // The gap is closed before releasing, so a destructor that looks at the list sees it whole.
  IZKType* removedInline[16];
  IZKType** removed = length <= 16
                          ? removedInline
                          : static_cast<IZKType**>(base::CheckedCalloc(static_cast<size_t>(length) * sizeof(IZKType*)));
  std::memcpy(removed, items_ + location, static_cast<size_t>(length) * sizeof(IZKType*));
  std::memmove(items_ + location, items_ + location + length,
               static_cast<size_t>(count_ - location - length) * sizeof(IZKType*));
  count_ -= length;
  std::memset(items_ + count_, 0, static_cast<size_t>(length) * sizeof(IZKType*));
  for (int32_t index = 0; index < length; ++index) IZKType::Release(removed[index]);
  if (removed != removedInline) std::free(removed);
  return this;
}

void MutableList::RemoveObject(IZKType* object) {
  for (int32_t index = count_ - 1; index >= 0; --index) {
    if (index < count_ && items_[index]->Equals(object)) RemoveRange(ZKRange{index, 1});
  }
}

void MutableList::RemoveObjectsIn(IZKList* list) {
  if (list == nullptr) base::ThrowNullPtr();
  const int32_t count = list->Count();
  for (int32_t index = 0; index < count; ++index) RemoveObject(list->ObjectAt(index));
}

void MutableList::SetCount(int32_t count) {
  if (count < 0) base::ThrowIllegalArgument("size < 0");
  if (count < count_) {
    RemoveRange(ZKRange{count, count_ - count});
    return;
  }
  if (count == count_) return;
  MakeRoom(count_, count - count_);
  IZKType* nil = Nil::Instance();
  for (int32_t index = count_; index < count; ++index) items_[index] = IZKType::Retain(nil);
  count_ = count;
}

}  // namespace kadrel::data
