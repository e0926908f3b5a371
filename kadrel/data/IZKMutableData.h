// A byte buffer that can grow and shrink. One thread at a time.
#pragma once

#include "kadrel/data/IZKData.h"

namespace kadrel::data {

class IZKMutableData : public IZKData {
 public:
  virtual void* MutableBytes() = 0;
  // Bytes added at the end are zero; a negative length throws ZKIllegalArgument "size < 0".
  virtual void SetLength(int64_t length) = 0;
};

}  // namespace kadrel::data
