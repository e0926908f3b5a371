// The thread object behind CreateThread and _beginthreadex handles.
//
// A thread of the layer is a joinable pthread. When its function has returned it hands its
// object to the layer's reaper thread, which joins it: pthread_join returns only after every
// thread-end clean-up of the thread ran (C++ thread locals, TLS clean-up functions, the window
// layer's destruction of the thread's windows), and only then is the handle signalled, as on
// Windows, where a thread handle is signalled after the thread's detach notifications.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Waitable.h"
#include "win32posix/threads.h"

namespace win32posix {

class Thread : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter) : start_(start), parameter_(parameter) {}

  bool IsSignalledLocked() override { return ended_; }

  DWORD Id() const { return id_.load(std::memory_order_acquire); }
  // STILL_ACTIVE until the thread has ended completely.
  DWORD ExitCode();
  std::atomic<int> priority{0};
  // Names the thread (`name` already cut to the system's limit); nothing once it has ended.
  int SetName(const char* name);

  // Starts a thread and returns once it runs and its id is known; 0, or an errno value.
  static int Create(LPTHREAD_START_ROUTINE start, LPVOID parameter, SIZE_T stackSize, std::shared_ptr<Thread>* thread);

  // The thread object of the calling thread, or null for a thread the layer did not start.
  static Thread* Current();

 private:
  static void* Main(void* object);
  friend struct Reaper;
  // Joins the ended thread and signals its handle; false when it has not ended in `limit`.
  bool JoinFor(std::chrono::milliseconds limit);

  const LPTHREAD_START_ROUTINE start_;
  const LPVOID parameter_;
  std::shared_ptr<Thread> self_;  // the running thread's own reference, handed to the reaper
  std::atomic<DWORD> id_{0};

  std::mutex lock_;  // guards the fields below
  std::condition_variable started_;
  bool running_ = false;  // set by the thread once it has stored its id and pthread
  bool exiting_ = false;  // set once the function returned: pthread_ may soon be joined
  pthread_t pthread_{};

  DWORD exitCode_ = STILL_ACTIVE;  // guarded by WaitLock()
  bool ended_ = false;             // guarded by WaitLock()
};

}  // namespace win32posix
