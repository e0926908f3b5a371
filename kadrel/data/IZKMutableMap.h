// A map that can change. A null key throws ZKNullPtr before anything changes.
#pragma once

#include "kadrel/data/IZKMap.h"

namespace kadrel::data {

class IZKMutableMap : public IZKMap {
 public:
  // Stores the pair only when no equal key is present.
  virtual IZKMutableMap* AddIfAbsent(IZKType* key, IZKType* value) = 0;
  // Replaces the value of a present key; otherwise nothing.
  virtual IZKMutableMap* ReplaceIfPresent(IZKType* key, IZKType* value) = 0;
  // Replaces the value of a present key (the stored key stays), else adds the pair.
  virtual IZKMutableMap* Put(IZKType* key, IZKType* value) = 0;
  // Removes the pair, releasing key and value; an absent key changes nothing.
  virtual IZKMutableMap* Remove(const IZKType* key) = 0;
  // Removes every pair; the bucket count stays.
  virtual IZKMutableMap* Clear() = 0;
};

}  // namespace kadrel::data
