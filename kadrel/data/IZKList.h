// An ordered list of retained objects, indexed from 0.
#pragma once

#include "kadrel/data/IZKCollection.h"
#include "kadrel/data/ZKRange.h"

namespace kadrel::data {

class IZKList : public IZKCollection {
 public:
  IZKList* Clone() const override = 0;
  // Copies the element pointers of `range`, which must lie within 0..Count.
  virtual void GetRange(IZKType** buffer, ZKRange range) const = 0;
  // The element at `index` (not retained); outside 0..Count-1 throws ZKOutOfRange.
  virtual IZKType* ObjectAt(int32_t index) const = 0;
};

}  // namespace kadrel::data
