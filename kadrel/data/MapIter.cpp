#include "kadrel/data/MapIter.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MapIter* MapIter::New(IZKMap* map) {
  if (map == nullptr) base::ThrowNullPtr();
  return IZKType::AutoRelease(new MapIter(map->Iterator(), true));
}

MapIter::MapIter(IZKMap::PairIterator* pairs, bool values) : pairs_(IZKType::Retain(pairs)), values_(values) {}

MapIter::~MapIter() = default;

bool MapIter::HasNext() { return pairs_->HasNext(); }

IZKType* MapIter::Next() {
  IZKMap::Pair pair{};
  pairs_->Next(&pair);
  return values_ ? pair.value : pair.key;
}

}  // namespace kadrel::data
