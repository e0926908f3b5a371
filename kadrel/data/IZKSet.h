// A hash set of objects, stored as immutable copies (Clone) or retained.
#pragma once

#include "kadrel/data/IZKCollection.h"

namespace kadrel::data {

class IZKSet : public IZKCollection {
 public:
  IZKSet* Clone() const override = 0;
  // The stored element equal to `object`, or null (not retained).
  virtual IZKType* Member(const IZKType* object) const = 0;
};

}  // namespace kadrel::data
