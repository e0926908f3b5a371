// A set that can change. A null object throws ZKNullPtr.
#pragma once

#include "kadrel/data/IZKSet.h"

namespace kadrel::data {

class IZKMutableSet : public IZKSet {
 public:
  // Stores the object's copy, replacing an equal element; returns the stored element.
  virtual IZKType* Put(IZKType* object) = 0;
  // Returns the equal element when present (nothing changes), else stores the copy.
  virtual IZKType* Add(IZKType* object) = 0;
  // Replaces an equal element and returns the new one; null when there is none.
  virtual IZKType* Replace(IZKType* object) = 0;
  // Removes and releases the equal element; false when there is none.
  virtual bool Remove(const IZKType* object) = 0;
  // Releases every element; the capacity stays.
  virtual void Clear() = 0;
};

}  // namespace kadrel::data
