// Iterator over a mutable list that may remove what it visits; it follows the list's live
// count, so removing through it keeps the iteration going with the next element.
#pragma once

#include "kadrel/data/IZKMutableIterator.h"
#include "kadrel/data/IZKMutableList.h"

namespace kadrel::data {

class MutableListIter final : public IZKMutableIterator {
 public:
  static MutableListIter* New(IZKMutableList* list);

  bool HasNext() override;
  IZKType* Next() override;
  void Remove() override;

 private:
  explicit MutableListIter(IZKMutableList* list) : m_list(list) {}

  IZKMutableList* m_list;
  int32_t m_current = 0;
};

}  // namespace kadrel::data
