// A pool of autoreleased objects. Destroying a pool makes its previous pool current again.
#pragma once

#include "kadrel/base/IZKBase.h"

namespace kadrel::base {

class IZKAutoReleasePool : public IZKBase {
 public:
  // Ends the pool: every object queued in it (and in pools pushed above it) is released.
  virtual void Pop() = 0;
};

}  // namespace kadrel::base
