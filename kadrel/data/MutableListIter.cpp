#include "kadrel/data/MutableListIter.h"

#include "kadrel/base/Throw.h"
#include "kadrel/impl/CollectionSupport.h"

namespace kadrel::data {

MutableListIter* MutableListIter::New(IZKMutableList* list) {
  if (list == nullptr) base::ThrowNullPtr();
  return IZKType::AutoRelease(new MutableListIter(list));
}

bool MutableListIter::HasNext() { return current_ != list_->Count(); }

IZKType* MutableListIter::Next() {
  if (current_ == list_->Count()) base::ThrowIllegalState("current_ == list_->Count()");
  return list_->ObjectAt(current_++);
}

void MutableListIter::Remove() {
  if (current_ == 0) base::ThrowIllegalState("current_ == 0");
  list_->RemoveRange(ZKRange{current_ - 1, 1});
  --current_;
}

}  // namespace kadrel::data
