/*
 * Builds an immutable map over a hash table and answers queries from it. The factories fill the
 * table through AddIfAbsent, so of several pairs with equal keys the first one stays, and no
 * method changes the table afterwards. Lookups go straight to the table, while equality and
 * description are left to helpers that take the map itself.
 */
#include "kadrel/data/Map.h"

#include <cstdarg>

#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

Map* Map::NewWithArrays(IZKType* const* keys, IZKType* const* values, int32_t count) {
  if (count < 0) base::ThrowIllegalArgument("length < 0");
  if (count > 0 && (keys == nullptr || values == nullptr)) base::ThrowNullPtr();
  // All keys and then all values are checked before the map is made, so a null leaves nothing half
  // built.
  for (int32_t index = 0; index < count; ++index) {
    if (keys[index] == nullptr) base::ThrowNullPtr();
  }
  for (int32_t index = 0; index < count; ++index) {
    if (values[index] == nullptr) base::ThrowNullPtr();
  }
  auto* map = IZKType::AutoRelease(new Map(count));
  for (int32_t index = 0; index < count; ++index) map->m_table.AddIfAbsent(keys[index], values[index]);
  return map;
}

// The arguments must end with a null of pointer type, since a plain 0 may be passed with another
// size. A null in the first pair gives an empty map.
Map* Map::NewWithKeysAndValues(IZKType* key, IZKType* value, ...) {
  if (key == nullptr || value == nullptr) return IZKType::AutoRelease(new Map(0));
  // Count the pairs first, so the table is sized for them as the array factory is.
  int32_t pairs = 1;
  {
    va_list arguments;
    va_start(arguments, value);
    int32_t further = 0;
    while (va_arg(arguments, IZKType*) != nullptr) ++further;
    va_end(arguments);
    // Halving drops a key left without a value: after key, value, key2, null, further is 1 and
    // pairs stays 1, so key2 is ignored.
    pairs += further / 2;
  }
  auto* map = IZKType::AutoRelease(new Map(pairs));
  map->m_table.AddIfAbsent(key, value);
  va_list arguments;
  // The counting pass used up its argument list, so reading starts again just after the first
  // value.
  va_start(arguments, value);
  for (int32_t pair = 1; pair < pairs; ++pair) {
    IZKType* nextKey = va_arg(arguments, IZKType*);
    IZKType* nextValue = va_arg(arguments, IZKType*);
    map->m_table.AddIfAbsent(nextKey, nextValue);
  }
  va_end(arguments);
  return map;
}

Map* Map::CreateCopy(const IZKMap* map) {
  // The copy is owned and in no pool, so it must be released by hand when iterating or adding
  // throws.
  auto* copy = new Map(map->Count());
  try {
    PairIterator* iterator = map->Iterator();
    Pair pair{};
    while (iterator->HasNext()) {
      iterator->Next(&pair);
      copy->m_table.AddIfAbsent(pair.key, pair.value);
    }
  } catch (...) {
    IZKType::Release(copy);
    throw;
  }
  return copy;
}

bool Map::Equals(const IZKType* other) const { return impl::MapEquals(this, other); }

uint32_t Map::Hash() const { return static_cast<uint32_t>(m_table.Count()); }

void Map::Describe(IZKStringAppender* out) const { impl::DescribeMap(this, out); }

IZKMap* Map::Clone() const { return IZKType::Retain(const_cast<Map*>(this)); }

int32_t Map::Count() const { return m_table.Count(); }

IZKType* Map::Get(const IZKType* key) const { return m_table.Get(key); }

bool Map::ContainsValue(const IZKType* object) const {
  if (object == nullptr) base::ThrowNullPtr();
  bool found = false;
  m_table.ForEach([&](const impl::HashMap::Entry& entry) {
    // The callback cannot stop the walk; once a match is found, the flag only spares the remaining
    // Equals calls.
    if (!found && object->Equals(entry.value)) found = true;
  });
  return found;
}

// The iterator points at the table inside this map, so the map must outlive it.
IZKMap::PairIterator* Map::Iterator() const { return IZKType::AutoRelease(new impl::HashMap::EntryIter(&m_table)); }

}  // namespace kadrel::data
