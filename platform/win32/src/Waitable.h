// Waitable kernel objects and the one wait that serves WaitForSingleObject,
// WaitForMultipleObjects and, later, MsgWaitForMultipleObjects.
//
// Two kinds of object can be waited on, in any mix within one wait:
// - State objects (events, threads): their signalled state lives in memory and changes under
//   WaitLock(); whoever changes it calls NotifyWaitersLocked(), which wakes every thread
//   waiting on the object. The woken threads re-check under the lock, so an auto-reset event
//   is consumed by exactly one of them and the others go back to waiting.
// - Descriptor objects (DescriptorWaitable; a process handle is a pidfd): signalled once their
//   descriptor polls readable, and from then on for good (a process that ended stays ended).
//   A wait that includes one polls its descriptor together with a wake descriptor of its own,
//   which state objects write to instead of signalling a condition variable. A subclass may
//   do its work when the descriptor first turns readable (OnDescriptorReadyLocked; a process
//   reaps its child there and keeps the exit code).
// A descriptor object can also be turned into a state object by whoever watches its
// descriptor (a reaper thread that calls NotifyWaitersLocked() after it changed the state);
// both fit this interface without changes to the wait.
//
// Adding process handles: `class Process : public DescriptorWaitable` over the pidfd of the
// child (opened close-on-exec), whose OnDescriptorReadyLocked() reaps the child with
// waitid(P_PIDFD, ..., WEXITED | WNOHANG) and keeps its exit code; InsertHandle() it and
// WaitForSingleObject/WaitForMultipleObjects take it as they are. A child whose handles are
// all closed before it ends still has to be reaped by the layer (OnLastHandleClosed() can hand
// the pidfd to a reaper), and waitid on the pidfd, not waitpid(-1), keeps a host's own
// SIGCHLD handling from stealing the exit.
//
// A thread's message queue (MsgWaitForMultipleObjects, sends waiting for a reply) uses an
// Event (Event.h) that it owns without a handle: it sets the event when input arrives and
// passes the event as one more object to WaitForObjects(); the index of that object in the
// result tells that input woke the wait.
//
// Objects stay alive for as long as a wait holds them, so closing the last handle while a
// thread waits does not end the wait.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "Handles.h"
#include "win32posix/types.h"

namespace win32posix {

struct Waiter;

// The lock under which every waitable object's state changes and every wait checks it.
std::mutex& WaitLock();

class Waitable : public KernelObject {
 public:
  // Whether a wait on the object would be satisfied now. WaitLock() is held.
  virtual bool IsSignalledLocked() = 0;
  // What a satisfied wait does to the object (an auto-reset event resets). WaitLock() is held.
  virtual void OnWaitSatisfiedLocked() {}
  // A descriptor that turns readable when the object is signalled, or -1 for state objects;
  // the same for the object's whole life.
  virtual int PollDescriptor() const { return -1; }

  // Wakes every thread waiting on the object; call after a change of its state, with
  // WaitLock() held.
  void NotifyWaitersLocked();

 private:
  friend class WaitRegistration;
  std::vector<Waiter*> waiters_;  // guarded by WaitLock()
};

// An object signalled, for good, once its descriptor polls readable. It owns the descriptor.
class DescriptorWaitable : public Waitable {
 public:
  explicit DescriptorWaitable(int descriptor) : descriptor_(descriptor) {}
  ~DescriptorWaitable() override;
  bool IsSignalledLocked() final;
  int PollDescriptor() const final { return descriptor_; }

 protected:
  // Runs once, when the descriptor was first found readable. WaitLock() is held.
  virtual void OnDescriptorReadyLocked() {}

 private:
  int descriptor_;
  bool ready_ = false;  // guarded by WaitLock()
};

// Waits as WaitForMultipleObjects does, for objects already looked up (1 to 64 of them, with
// no object twice when `waitAll`): WAIT_OBJECT_0 + index of the object that satisfied a
// wait-any (the lowest index when several are signalled), WAIT_OBJECT_0 for a wait-all,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set. `milliseconds` is scaled by the
// test interface's time-out scale; INFINITE waits without limit.
DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll, DWORD milliseconds);

// The waitable objects behind `count` handles, or an empty vector with the last error set
// (ERROR_INVALID_HANDLE for a handle that is not a waitable object, ERROR_INVALID_PARAMETER
// for a bad count or an object given twice to a wait-all).
std::vector<std::shared_ptr<Waitable>> LookUpWaitables(DWORD count, const HANDLE* handles, bool waitAll);

// Time-outs the layer applies, scaled by the test interface (Win32PosixTestSetTimeoutScale):
// a finite time-out that is not zero stays at least 1 ms, INFINITE stays infinite.
DWORD ScaledTimeout(DWORD milliseconds);
std::chrono::steady_clock::duration ScaledDuration(std::chrono::steady_clock::duration duration);

}  // namespace win32posix
