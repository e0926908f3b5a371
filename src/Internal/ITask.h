// A unit of work that runs later on the set-up thread (see IAsyncEventManager).
#pragma once

#include "kadrel/base/IZKType.h"

namespace quaxo::internal {

class ITask : public kadrel::IZKType {
 public:
  // Runs on the set-up thread inside an autorelease pool; may throw.
  virtual void Run() = 0;
};

}  // namespace quaxo::internal
