// A list that can change. Every argument check runs before the list changes.
#pragma once

#include "kadrel/data/IZKList.h"

namespace kadrel::data {

class IZKMutableList : public IZKList {
 public:
  // Appends `count` objects in order, each retained; a null object throws ZKNullPtr.
  virtual IZKMutableList* Add(int32_t count, IZKType* const* objects) = 0;
  // `index` may equal Count (append); later elements move up.
  virtual IZKMutableList* InsertAt(int32_t index, IZKType* object) = 0;
  virtual IZKMutableList* ReplaceAt(int32_t index, IZKType* object) = 0;
  virtual IZKMutableList* RemoveRange(ZKRange range) = 0;

  // Appends one object.
  IZKMutableList* Add(IZKType* object) { return Add(1, &object); }
};

}  // namespace kadrel::data
