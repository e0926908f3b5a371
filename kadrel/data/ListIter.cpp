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
  return IZKType::AutoRelease(new ListIter(list, list->Count() - 1, -1, -1));
}

bool ListIter::HasNext() { return current_ != limit_; }

IZKType* ListIter::Next() {
  if (current_ == limit_) base::ThrowIllegalState("current_ == limit_");
  IZKType* element = list_->ObjectAt(current_);
  current_ += step_;
  return element;
}

}  // namespace kadrel::data
