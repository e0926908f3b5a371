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
      : m_list(list), m_current(current), m_limit(limit), m_step(step) {}

  const IZKList* m_list;
  int32_t m_current;
  int32_t m_limit;
  int32_t m_step;
};

}  // namespace kadrel::data
