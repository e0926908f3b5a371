/*
 * Turns a map's pair iterator into an iterator of single objects, the values for iterators made by
 * New, and retains the pair iterator for as long as it needs it.
 */
#include "kadrel/data/MapIter.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MapIter* MapIter::New(IZKMap* map) {
  if (map == nullptr) base::ThrowNullPtr();
  return IZKType::AutoRelease(new MapIter(map->Iterator(), true));
}

MapIter::MapIter(IZKMap::PairIterator* pairs, bool values) : m_pairs(IZKType::Retain(pairs)), m_values(values) {}

MapIter::~MapIter() = default;

bool MapIter::HasNext() { return m_pairs->HasNext(); }

IZKType* MapIter::Next() {
  IZKMap::Pair pair{};
  m_pairs->Next(&pair);
  return m_values ? pair.value : pair.key;
}

}  // namespace kadrel::data
