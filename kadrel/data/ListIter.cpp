/*
 * Walks a list by index in either direction with a single Next: the start, limit and step carry
 * the direction.
 */
#include "kadrel/data/ListIter.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

ListIter* ListIter::New(const IZKList* list) {
  if (list == nullptr) base::ThrowNullPtr();
  return IZKType::AutoRelease(new ListIter(list, 0, list->Count(), 1));
}

ListIter* ListIter::NewReverse(const IZKList* list) {
  if (list == nullptr) base::ThrowNullPtr();
  // For three elements the index runs 2, 1, 0 and stops at -1; an empty list starts at -1, already
  // at its limit.
  return IZKType::AutoRelease(new ListIter(list, list->Count() - 1, -1, -1));
}

bool ListIter::HasNext() { return m_current != m_limit; }

IZKType* ListIter::Next() {
  if (m_current == m_limit) base::ThrowIllegalState("m_current == m_limit");
  IZKType* element = m_list->ObjectAt(m_current);
  m_current += m_step;
  return element;
}

}  // namespace kadrel::data
