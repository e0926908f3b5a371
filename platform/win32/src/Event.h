// The event object behind CreateEventW. The layer's own code may also own one without a
// handle (a thread's message queue signals input with one; see Waitable.h).
#pragma once

#include "Waitable.h"

namespace win32posix {

class Event : public Waitable {
 public:
  Event(bool manualReset, bool initialState) : manualReset_(manualReset), signalled_(initialState) {}

  // Any thread. Setting a signalled event changes nothing; an auto-reset event wakes one
  // waiter (which resets it), a manual-reset one every waiter.
  void Set();
  void Reset();

  bool IsSignalledLocked() override { return signalled_; }
  void OnWaitSatisfiedLocked() override {
    if (!manualReset_) signalled_ = false;
  }

 private:
  const bool manualReset_;
  bool signalled_;  // guarded by WaitLock()
};

}  // namespace win32posix
