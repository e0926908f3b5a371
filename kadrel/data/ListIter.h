// Iterator over a list, forward or in reverse. Does not retain the list; its limit is fixed
// when it is made.
#pragma once

#include "kadrel/data/IZKIterator.h"
#include "kadrel/data/IZKList.h"

namespace kadrel::data {

class ListIter final : public IZKIterator {
 public:
  // Autoreleased iterators from the first element to the last, or the last to the first.
  static ListIter* New(const IZKList* list);
  static ListIter* NewReverse(const IZKList* list);

  bool HasNext() override;
  IZKType* Next() override;

 private:
  ListIter(const IZKList* list, int32_t current, int32_t limit, int32_t step)
      : list_(list), current_(current), limit_(limit), step_(step) {}

  const IZKList* list_;
  int32_t current_;
  int32_t limit_;
  int32_t step_;
};

}  // namespace kadrel::data
