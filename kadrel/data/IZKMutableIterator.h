// An iterator that can remove the element it returned last.
#pragma once

#include "kadrel/data/IZKIterator.h"

namespace kadrel::data {

class IZKMutableIterator : public IZKIterator {
 public:
  // Removes the element last returned by Next; before any Next it throws ZKIllegalState.
  virtual void Remove() = 0;
};

}  // namespace kadrel::data
