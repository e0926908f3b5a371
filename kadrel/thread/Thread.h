// A system thread started by the library. The thread holds its own reference to the object
// while it runs, so the object lives as long as the starter or anyone else holds it and as
// long as the system thread runs. The thread body pushes a pool, names the system thread,
// runs the runnable, clears the thread-local values and pops the pool; a foundation or
// standard exception from the runnable is logged at ERROR and ends the thread normally.
#pragma once

#include <atomic>
#include <cstdint>

#include "kadrel/thread/AbstractThread.h"
#include "win32posix/win32.h"

namespace kadrel::thread {

class Thread final : public AbstractThread {
 public:
  // Starts `runnable` on a new thread named `name` (stack size in bytes, 0 for the default)
  // and returns the autoreleased thread. Null arguments throw ZKNullPtr; a thread the system
  // could not start throws the system error of "_beginthreadex".
  static Thread* Start(IZKRunnable* runnable, const data::IZKString* name, uint32_t stackSize = 0);

  bool IsRunning() const override;
  double GetPriority() const override;
  void SetPriority(double priority) override;
  void Join() override;
  uint32_t JoinFor(double seconds) override;
  void ThreadEnded() override;

  // The system thread id (0 before start).
  uint32_t ThreadId() const { return m_id.load(std::memory_order_acquire); }

 private:
  Thread(const data::IZKString* name, IZKRunnable* runnable) : AbstractThread(name, runnable) {}
  ~Thread() override;

  static unsigned WINAPI ThreadMain(void* parameter);
  void Body();
  bool IsCurrentThread() const;

  // Written by the starter while the thread may already run.
  std::atomic<HANDLE> m_handle{INVALID_HANDLE_VALUE};
  std::atomic<uint32_t> m_id{0};
};

}  // namespace kadrel::thread
