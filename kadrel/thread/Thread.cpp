/*
 * Runs an IZKRunnable on a new system thread and lets other threads query it, set its priority and
 * wait for its end. Start creates the object and hands it to ThreadMain, which enters it in the
 * thread-local record, calls Body and then releases that record. The release comes last because it
 * can drop the last reference to the object. Start stores handle and id atomically once the system
 * thread exists, and the query, priority and wait methods work on that handle.
 */
#include "kadrel/thread/Thread.h"

#include <cmath>
#include <exception>

#include "kadrel/base/AutoReleasePool.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/system/ZKSysError.h"
#include "kadrel/thread/IZKMonitor.h"
#include "kadrel/thread/IZKRunnable.h"
#include "kadrel/thread/SetThreadName.h"
#include "kadrel/util/Log.h"
#include "kadrel/win32/SystemCalls.h"

namespace kadrel::thread {
namespace {

constexpr int32_t kPriorities[] = {
    THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,  THREAD_PRIORITY_NORMAL,
    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_TIME_CRITICAL,
};

}  // namespace

Thread* Thread::Start(IZKRunnable* runnable, const data::IZKString* name, uint32_t stackSize) {
  if (runnable == nullptr || name == nullptr) base::ThrowNullPtr();
  Thread* thread = IZKType::AutoRelease(new Thread(name->Clone(), runnable));
  // This reference belongs to the running thread, which releases it when it ends.
  IZKType::Retain(thread);
  unsigned id = 0;
  uintptr_t handle = ::_beginthreadex(nullptr, stackSize, ThreadMain, thread, 0, &id);
  if (handle == 0) {
    // Read before Release, since calls made while the object is destroyed could replace the last
    // error.
    int32_t error = static_cast<int32_t>(::GetLastError());
    IZKType::Release(thread);
    system::ThrowWin32Error("_beginthreadex", error);
  }
  thread->m_id.store(id, std::memory_order_release);
  thread->m_handle.store(reinterpret_cast<HANDLE>(handle), std::memory_order_release);
  return thread;
}

Thread::~Thread() {
  HANDLE handle = m_handle.load(std::memory_order_acquire);
  // After a failed start the handle still has its initial value and there is nothing to close.
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}

unsigned WINAPI Thread::ThreadMain(void* parameter) {
  auto* thread = static_cast<Thread*>(parameter);
  TLS::Current()->thread = thread;
  thread->Body();
  // Ends the thread object's entry (releasing the running thread's reference), then the pools.
  TLS::ReleaseThreadRecord();
  return 0;
}

void Thread::Body() {
  base::AutoReleasePool* pool = base::AutoReleasePool::Push();
  try {
    SetThreadName(Name()->UTF8String());
    Runnable()->Run();
    ClearThreadLocals();
  } catch (const base::IZKException& exception) {
    util::LogError("IZKException in thread \"%@\"", Name());
    exception.Log(1);
  } catch (const std::exception& exception) {
    util::LogError("std::exception in thread \"%@\": %s", Name(), exception.what());
  } catch (...) {
    util::LogFatal("Unknown uncaught exception in thread \"%@\"", Name());
    // The rethrow skips the Pop after the handlers, so this path pops the pool itself.
    pool->Pop();
    throw;
  }
  pool->Pop();
}

// Balances the Retain in Start, so the object may be destroyed here.
void Thread::ThreadEnded() { IZKType::Release(this); }

bool Thread::IsCurrentThread() const { return TLS::Current()->thread == static_cast<const TLS::Base*>(this); }

bool Thread::IsRunning() const {
  // A zero timeout only polls: the handle becomes signaled when the thread ends, so a timeout
  // means it is still running.
  return win32::WaitForSingleObject(m_handle.load(std::memory_order_acquire), 0) == WAIT_TIMEOUT;
}

double Thread::GetPriority() const {
  // Maps the system range -15 to 15 onto 0 to 1: idle gives 0, normal (0) gives 0.5 and
  // time-critical gives 1.
  return (win32::GetThreadPriority(m_handle.load(std::memory_order_acquire)) + 15) / 30.0;
}

void Thread::SetPriority(double priority) {
  // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
  if (!(priority >= 0.0 && priority <= 1.0)) base::ThrowIllegalArgument("Bad priority: %f", priority);
  // Rounds to the nearest of the eight entries: 0.4 gives floor(3.3) = 3, normal, and 1.0 gives
  // floor(7.5) = 7, the last index.
  auto index = static_cast<int32_t>(std::floor(priority * 7 + 0.5));
  win32::SetThreadPriority(m_handle.load(std::memory_order_acquire), kPriorities[index]);
}

void Thread::Join() {
  // The handle is signaled only after the thread ends, so waiting for itself would block forever.
  if (IsCurrentThread()) return;
  win32::WaitForSingleObject(m_handle.load(std::memory_order_acquire), INFINITE);
}

uint32_t Thread::JoinFor(double seconds) {
  // A thread cannot wait for its own end: it returns at once, still running.
  if (IsCurrentThread()) return WAIT_TIMEOUT;
  return win32::WaitForSingleObject(m_handle.load(std::memory_order_acquire), WaitMilliseconds(seconds));
}

}  // namespace kadrel::thread
