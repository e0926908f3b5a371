/*
 * Wraps a hash table as a map: lookups and changes go straight to m_table, while comparison and
 * description use helpers shared with other maps. The changing methods return the map itself, so
 * calls can be chained but do not report whether a pair was changed. Clone produces an immutable
 * Map rather than another mutable one.
 */
#include "kadrel/data/MutableMap.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/Map.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MutableMap* MutableMap::New(int32_t capacity) {
  MutableMap* map = nullptr;
  Create(&map, capacity);
  return IZKType::AutoRelease(map);
}

void MutableMap::Create(MutableMap** out, int32_t capacity) {
  if (capacity < 0) base::ThrowIllegalArgument("size < 0");
  *out = new MutableMap(capacity);
}

bool MutableMap::Equals(const IZKType* other) const { return impl::MapEquals(this, other); }

// Only the pair count is hashed, so the result changes whenever a pair is added or removed.
uint32_t MutableMap::Hash() const { return static_cast<uint32_t>(m_table.Count()); }

void MutableMap::Describe(IZKStringAppender* out) const { impl::DescribeMap(this, out); }

IZKMap* MutableMap::Clone() const { return Map::CreateCopy(this); }

int32_t MutableMap::Count() const { return m_table.Count(); }

IZKType* MutableMap::Get(const IZKType* key) const { return m_table.Get(key); }

// A linear search over the values. The callback has no way to stop the walk, so once a match is
// found the flag merely spares the remaining Equals calls.
bool MutableMap::ContainsValue(const IZKType* object) const {
  if (object == nullptr) base::ThrowNullPtr();
  bool found = false;
  m_table.ForEach([&](const impl::HashMap::Entry& entry) {
    if (!found && object->Equals(entry.value)) found = true;
  });
  return found;
}

IZKMap::PairIterator* MutableMap::Iterator() const {
  // The iterator is given the address of this map's table, so the map must stay alive while it is
  // used.
  return IZKType::AutoRelease(new impl::HashMap::EntryIter(&m_table));
}

IZKMutableMap* MutableMap::AddIfAbsent(IZKType* key, IZKType* value) {
  m_table.AddIfAbsent(key, value);
  return this;
}

IZKMutableMap* MutableMap::ReplaceIfPresent(IZKType* key, IZKType* value) {
  m_table.ReplaceIfPresent(key, value);
  return this;
}

IZKMutableMap* MutableMap::Put(IZKType* key, IZKType* value) {
  m_table.Put(key, value);
  return this;
}

IZKMutableMap* MutableMap::Remove(const IZKType* key) {
  m_table.Remove(key);
  return this;
}

IZKMutableMap* MutableMap::Clear() {
  m_table.Clear();
  return this;
}

}  // namespace kadrel::data
