// A forward iterator over the elements of a collection.
//
// Iterators do not retain their collection: it must outlive the iterator and must not change
// while it is iterated (kadrel::data::MutableListIter excepted). Elements returned by Next are
// not retained for the caller.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {

class IZKIterator : public IZKType {
 public:
  virtual bool HasNext() = 0;
  // The next element; past the end it throws ZKIllegalState.
  virtual IZKType* Next() = 0;
};

}  // namespace kadrel::data
