// Helpers shared by the foundation's containers.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/ZKRange.h"
#include "kadrel/util/IZKCloning.h"

namespace kadrel::data {
class IZKCollection;
class IZKList;
class IZKMap;
class IZKSet;
class IZKStringAppender;
}  // namespace kadrel::data

namespace kadrel::impl {

// The owned reference a container keeps for a map key or a set element: the object's Clone
// when it can be cloned (so a mutable key cannot change behind the table's back), else the
// object itself retained.
IZKType* CopyForStorage(IZKType* object);

// True when `type` is certainly the class T: the names are compared as pointers, which is
// exact within one binary and never a false match. A false answer proves nothing, so it only
// guards fast paths in front of the dynamic_cast that decides.
template <class T>
bool IsExactly(const std::type_info& type) {
  return type.name() == typeid(T).name();
}

// An array of objects for a list: "length < 0" for a negative count, ZKNullPtr for a null
// array with a positive count or for a null object; checked before the list changes.
void CheckItems(int32_t count, IZKType* const* items);

// The reading operations of the two list classes over their item array.
void GetItems(IZKType* const* items, int32_t count, IZKType** buffer);
void GetItemRange(IZKType* const* items, int32_t count, IZKType** buffer, data::ZKRange range);
inline IZKType* ItemAt(IZKType* const* items, int32_t count, int32_t index) {
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(count)) base::ThrowBadIndex(index, count);
  return items[index];
}

// Equality, description and membership rules that the two classes of each kind share.
bool ListEquals(const data::IZKList* list, const IZKType* other);
void DescribeList(const data::IZKList* list, data::IZKStringAppender* out);
bool ListContains(const data::IZKList* list, const IZKType* object);
bool ContainsAll(const data::IZKCollection* collection, const data::IZKCollection* other);
bool MapEquals(const data::IZKMap* map, const IZKType* other);
void DescribeMap(const data::IZKMap* map, data::IZKStringAppender* out);
bool SetEquals(const data::IZKSet* set, const IZKType* other);
void DescribeSet(const data::IZKSet* set, data::IZKStringAppender* out);

}  // namespace kadrel::impl
