// A back trace of return addresses; its Describe prints one numbered line per frame.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::util {

class IZKStackTrace : public IZKType {
 public:
  virtual int32_t FrameCount() const = 0;
  virtual const void* Frame(int32_t index) const = 0;
};

}  // namespace kadrel::util
