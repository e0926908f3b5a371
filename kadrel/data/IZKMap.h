// A hash map from objects to objects. Keys compare by Equals and Hash and are stored as
// immutable copies; values are retained and may be null.
//
// Iteration order is the bucket order of the hash table (kadrel::impl::HashMap); code that
// walks a map or writes it out inherits that order. No map locks.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"
#include "kadrel/util/IZKCloning.h"

namespace kadrel::data {

class IZKMap : public util::IZKCloning {
 public:
  struct Pair {
    IZKType* key;
    IZKType* value;
  };

  // Pairs in iteration order; neither key nor value is retained for the caller. (Named
  // PairIterator because C++ cannot give a nested type and a member function one name.)
  class PairIterator : public IZKType {
   public:
    virtual bool HasNext() = 0;
    // Fills `pair`; at the end it throws ZKIllegalState "Iterator at end".
    virtual void Next(Pair* pair) = 0;
  };

  IZKMap* Clone() const override = 0;
  virtual int32_t Count() const = 0;
  // The value of `key`, or null when absent. A null key throws ZKNullPtr.
  virtual IZKType* Get(const IZKType* key) const = 0;
  // True at the first value (iteration order) that `object`'s Equals accepts.
  virtual bool ContainsValue(const IZKType* object) const = 0;
  // Autoreleased.
  virtual PairIterator* Iterator() const = 0;
};

}  // namespace kadrel::data
