// A collection of retained objects: lists and sets.
//
// No collection locks; a collection shared between threads is guarded by its owner's monitor.
// Elements handed out (GetObjects, Iterator) are not retained for the caller.
#pragma once

#include <cstdint>

#include "kadrel/data/IZKIterator.h"
#include "kadrel/util/IZKCloning.h"

namespace kadrel::data {

class IZKCollection : public util::IZKCloning {
 public:
  IZKCollection* Clone() const override = 0;
  virtual int32_t Count() const = 0;
  // Autoreleased: lists front to back, sets in slot order.
  virtual IZKIterator* Iterator() const = 0;
  // Copies every element pointer into `buffer` (Count entries), in iteration order.
  virtual void GetObjects(IZKType** buffer) const = 0;
  virtual bool Contains(const IZKType* object) const = 0;
  // False at the first element of `other` that this collection does not contain; null
  // throws ZKNullPtr.
  virtual bool ContainsAll(const IZKCollection* other) const = 0;
};

// Count is 0.
bool IsEmptyCollection(const IZKCollection* collection);

}  // namespace kadrel::data
