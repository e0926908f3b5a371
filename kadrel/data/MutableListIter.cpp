/*
 * Walks a list by index, with m_current naming the element that Next will return. The list is not
 * retained and must outlive the iterator.
 */
#include "kadrel/data/MutableListIter.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MutableListIter* MutableListIter::New(IZKMutableList* list) {
  if (list == nullptr) base::ThrowNullPtr();
  return IZKType::AutoRelease(new MutableListIter(list));
}

bool MutableListIter::HasNext() { return m_current != m_list->Count(); }

IZKType* MutableListIter::Next() {
  if (m_current == m_list->Count()) base::ThrowIllegalState("m_current == m_list->Count()");
  return m_list->ObjectAt(m_current++);
}

void MutableListIter::Remove() {
  if (m_current == 0) base::ThrowIllegalState("m_current == 0");
  // After Next has returned index 2, m_current is 3. Removing index 2 slides the old element 3
  // into its place, so stepping back to 2 skips nothing.
  m_list->RemoveRange(ZKRange{m_current - 1, 1});
  --m_current;
}

}  // namespace kadrel::data
