// Iterator over the values of a map, in the map's iteration order. Does not retain the map.
#pragma once

#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKIterator.h"
#include "kadrel/data/IZKMap.h"

namespace kadrel::data {

class MapIter final : public IZKIterator {
 public:
  static MapIter* New(IZKMap* map);

  bool HasNext() override;
  IZKType* Next() override;

 private:
  MapIter(IZKMap::PairIterator* pairs, bool values);
  ~MapIter() override;

  ZKRef<IZKMap::PairIterator> m_pairs;
  bool m_values;
};

}  // namespace kadrel::data
