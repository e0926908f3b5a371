// Work for a thread: `Run` is called once on the thread that `Thread::Start` made.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::thread {

class IZKRunnable : public IZKType {
 public:
  virtual void Run() = 0;
};

}  // namespace kadrel::thread
