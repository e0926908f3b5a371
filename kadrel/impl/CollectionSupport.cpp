/*
 * Holds the rules that the list, map and set classes share: which reference to keep for a key or
 * element, how callers' arrays are checked and filled, and how contents are compared and printed.
 * Comparisons work through the abstract interfaces, so containers of different classes can be
 * equal; they settle identity and kind first, then the count, and walk the contents last.
 */
#include "kadrel/impl/CollectionSupport.h"

#include <algorithm>
#include <typeinfo>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKSet.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/data/Uint.h"
#include "kadrel/util/Format.h"

namespace kadrel::impl {

// The argument must not be null, because typeid on a dereferenced null pointer throws
// std::bad_typeid; the hash tables reject null before they get here. The caller owns the result on
// every path.
IZKType* CopyForStorage(IZKType* object) {
  // The usual keys are immutable (their Clone is themselves retained) or not clonable at all;
  // recognising their class by its type_info spares the far slower dynamic_cast.
  const std::type_info& type = typeid(*object);
  if (IsExactly<data::UTF16String>(type) || IsExactly<data::Int>(type) || IsExactly<data::Uint>(type)) {
    return IZKType::Retain(object);
  }
  if (auto* cloning = dynamic_cast<util::IZKCloning*>(object)) return cloning->Clone();
  return IZKType::Retain(object);
}

void CheckItems(int32_t count, IZKType* const* items) {
  base::CheckLength(count, items);
  for (int32_t index = 0; index < count; ++index) {
    if (items[index] == nullptr) base::ThrowNullPtr();
  }
}

void GetItems(IZKType* const* items, int32_t count, IZKType** buffer) {
  // An empty list returns before the buffer check, so a null buffer is accepted when there is
  // nothing to copy.
  if (count == 0) return;
  if (buffer == nullptr) base::ThrowNullPtr();
  std::copy_n(items, count, buffer);
}

void GetItemRange(IZKType* const* items, int32_t count, IZKType** buffer, data::ZKRange range) {
  base::CheckRange(range, count);
  if (range.length > 0 && buffer == nullptr) base::ThrowNullPtr();
  // With location 2 and length 3, items 2, 3 and 4 land in buffer[0] to buffer[2]. Only pointers
  // are copied; nothing is retained for the caller.
  std::copy_n(items + range.location, range.length, buffer);
}

bool ListEquals(const data::IZKList* list, const IZKType* other) {
  if (other == list) return true;
  auto* that = dynamic_cast<const data::IZKList*>(other);
  if (that == nullptr) return false;
  const int32_t count = list->Count();
  if (that->Count() != count) return false;
  for (int32_t index = 0; index < count; ++index) {
    if (!list->ObjectAt(index)->Equals(that->ObjectAt(index))) return false;
  }
  return true;
}

void DescribeList(const data::IZKList* list, data::IZKStringAppender* out) {
  const int32_t count = list->Count();
  // The qualified name calls the base Describe without virtual dispatch; a virtual call could come
  // straight back here from a class whose own Describe uses this function.
  static_cast<const IZKType*>(list)->IZKType::Describe(out);
  util::Format(out, " { count = %u, values = (\n", count);
  for (int32_t index = 0; index < count; ++index)
    util::Format(out, "\t%u : %@\n", index, static_cast<const IZKType*>(list->ObjectAt(index)));
  util::Format(out, ") }");
}

bool ListContains(const data::IZKList* list, const IZKType* object) {
  const int32_t count = list->Count();
  for (int32_t index = 0; index < count; ++index) {
    if (list->ObjectAt(index)->Equals(object)) return true;
  }
  return false;
}

// Repeats in other are not counted, so a list holding an element twice is contained in a set
// holding it once. An empty other gives true.
bool ContainsAll(const data::IZKCollection* collection, const data::IZKCollection* other) {
  if (other == nullptr) base::ThrowNullPtr();
  data::IZKIterator* iterator = other->Iterator();
  while (iterator->HasNext()) {
    if (!collection->Contains(iterator->Next())) return false;
  }
  return true;
}

bool MapEquals(const data::IZKMap* map, const IZKType* other) {
  if (other == map) return true;
  auto* that = dynamic_cast<const data::IZKMap*>(other);
  // Only this map's pairs are walked below, so the count has to reject a larger map: without it {a
  // = 1} would equal {a = 1, b = 2}.
  if (that == nullptr || that->Count() != map->Count()) return false;
  data::IZKMap::PairIterator* iterator = map->Iterator();
  data::IZKMap::Pair pair{};
  while (iterator->HasNext()) {
    iterator->Next(&pair);
    IZKType* theirs = that->Get(pair.key);
    // A null value compares with the other map's value (null when absent) by identity.
    if (pair.value == nullptr ? theirs != nullptr : !pair.value->Equals(theirs)) return false;
  }
  return true;
}

void DescribeMap(const data::IZKMap* map, data::IZKStringAppender* out) {
  static_cast<const IZKType*>(map)->IZKType::Describe(out);
  util::Format(out, " { count = %u, pairs = (\n", map->Count());
  data::IZKMap::PairIterator* iterator = map->Iterator();
  data::IZKMap::Pair pair{};
  while (iterator->HasNext()) {
    iterator->Next(&pair);
    util::Format(out, "\t%@ = %@\n", static_cast<const IZKType*>(pair.key), static_cast<const IZKType*>(pair.value));
  }
  util::Format(out, ") }");
}

bool SetEquals(const data::IZKSet* set, const IZKType* other) {
  if (other == set) return true;
  auto* that = dynamic_cast<const data::IZKSet*>(other);
  // Elements of a set are distinct, so equal counts and a one-way membership walk are enough to
  // prove equality.
  if (that == nullptr || that->Count() != set->Count()) return false;
  data::IZKIterator* iterator = set->Iterator();
  while (iterator->HasNext()) {
    if (that->Member(iterator->Next()) == nullptr) return false;
  }
  return true;
}

void DescribeSet(const data::IZKSet* set, data::IZKStringAppender* out) {
  static_cast<const IZKType*>(set)->IZKType::Describe(out);
  util::Format(out, " { count = %u, values = (\n", set->Count());
  data::IZKIterator* iterator = set->Iterator();
  for (uint32_t number = 0; iterator->HasNext(); ++number)
    util::Format(out, "\t%u : %@\n", number, static_cast<const IZKType*>(iterator->Next()));
  util::Format(out, ") }");
}

}  // namespace kadrel::impl
