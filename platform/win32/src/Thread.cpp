#include "Thread.h"

#include <limits.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <string>

#include "Internal.h"
#include "win32posix/sync.h"
#include "win32posix/testing.h"

namespace win32posix {

namespace {

thread_local Thread* t_currentThread = nullptr;
// Priority of a thread that the layer did not start, asked through GetCurrentThread().
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;

constexpr uintptr_t kCurrentThreadPseudoHandle = static_cast<uintptr_t>(-2);

bool IsCurrentThreadPseudoHandle(HANDLE handle) {
  return reinterpret_cast<uintptr_t>(handle) == kCurrentThreadPseudoHandle;
}

}  // namespace

// Joins the layer's threads as they end and then signals their handles. One thread for the
// process, started with the first thread that ends; it never ends itself.
struct Reaper {
  std::mutex lock;
  std::condition_variable work;
  std::deque<std::shared_ptr<Thread>> ended;
  bool started = false;

  static Reaper& Instance() {
    static Reaper* reaper = new Reaper;  // never destroyed: threads may end during exit
    return *reaper;
  }

  void Add(std::shared_ptr<Thread> thread) {
    std::lock_guard<std::mutex> guard(lock);
    ended.push_back(std::move(thread));
    if (!started) {
      pthread_t reaper;
      // Without a reaper, handles of ended threads would never be signalled; nothing can be
      // done about that here but to go on trying with the next thread that ends.
      started = pthread_create(&reaper, nullptr, &Reaper::Main, this) == 0;
      if (started) pthread_detach(reaper);
    }
    work.notify_one();
  }

  static void* Main(void* self) {
    Reaper& reaper = *static_cast<Reaper*>(self);
    pthread_setname_np(pthread_self(), "win32posix-reap");
    for (;;) {
      std::shared_ptr<Thread> thread;
      {
        std::unique_lock<std::mutex> guard(reaper.lock);
        reaper.work.wait(guard, [&] { return !reaper.ended.empty(); });
        thread = std::move(reaper.ended.front());
        reaper.ended.pop_front();
      }
      // A thread whose end clean-ups take long (or wait for another thread to end) goes to the
      // back of the queue, so it does not hold up the threads that ended after it.
      if (!thread->JoinFor(std::chrono::milliseconds(20))) {
        std::lock_guard<std::mutex> guard(reaper.lock);
        reaper.ended.push_back(std::move(thread));
      }
    }
    return nullptr;
  }
};

Thread* Thread::Current() { return t_currentThread; }

DWORD Thread::ExitCode() {
  std::lock_guard<std::mutex> guard(WaitLock());
  return ended_ ? exitCode_ : STILL_ACTIVE;
}

int Thread::SetName(const char* name) {
  std::lock_guard<std::mutex> guard(lock_);
  if (exiting_) return 0;
  return pthread_setname_np(pthread_, name);
}

int Thread::Create(LPTHREAD_START_ROUTINE start, LPVOID parameter, SIZE_T stackSize, std::shared_ptr<Thread>* created) {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) return error;
  if (stackSize != 0) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = std::max<size_t>((stackSize + page - 1) / page * page, PTHREAD_STACK_MIN);
    error = pthread_attr_setstacksize(&attributes, size);
  }
  auto thread = std::make_shared<Thread>(start, parameter);
  thread->self_ = thread;
  pthread_t pthread;
  if (error == 0) error = pthread_create(&pthread, &attributes, &Thread::Main, thread.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    thread->self_.reset();
    return error;
  }
  {
    std::unique_lock<std::mutex> guard(thread->lock_);
    thread->started_.wait(guard, [&] { return thread->running_; });
  }
  *created = std::move(thread);
  return 0;
}

void* Thread::Main(void* argument) {
  std::shared_ptr<Thread> self = std::move(static_cast<Thread*>(argument)->self_);
  t_currentThread = self.get();
  {
    std::lock_guard<std::mutex> guard(self->lock_);
    self->pthread_ = pthread_self();
    self->id_.store(GetCurrentThreadId(), std::memory_order_release);
    self->running_ = true;
  }
  self->started_.notify_one();

  // Hands the thread to the reaper however it leaves its function (a forced unwind by
  // pthread_exit included).
  struct Handover {
    std::shared_ptr<Thread>& thread;
    ~Handover() {
      {
        std::lock_guard<std::mutex> guard(thread->lock_);
        thread->exiting_ = true;
      }
      Reaper::Instance().Add(std::move(thread));
    }
  } handover{self};

  DWORD exitCode = self->start_(self->parameter_);
  std::lock_guard<std::mutex> guard(WaitLock());
  self->exitCode_ = exitCode;
  return nullptr;
}

bool Thread::JoinFor(std::chrono::milliseconds limit) {
  pthread_t thread;
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread = pthread_;
  }
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count() + deadline.tv_nsec;
  deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  // Any other failure means there is nothing left to join.
  if (pthread_timedjoin_np(thread, nullptr, &deadline) == ETIMEDOUT) return false;
  std::lock_guard<std::mutex> guard(WaitLock());
  ended_ = true;
  NotifyWaitersLocked();
  return true;
}

}  // namespace win32posix

using namespace win32posix;

namespace {

// The thread behind a handle: `current` is set for the calling thread (its pseudo handle or
// its own handle), `thread` for a thread of the layer. False with ERROR_INVALID_HANDLE when the
// handle is neither.
bool ResolveThread(HANDLE handle, std::shared_ptr<Thread>* thread, bool* current) {
  if (IsCurrentThreadPseudoHandle(handle)) {
    *current = true;
    return true;
  }
  *thread = LookUpHandleAs<Thread>(handle);
  if (!*thread) return false;
  *current = thread->get() == Thread::Current();
  return true;
}

constexpr HRESULT HresultFromWin32(DWORD code) {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFF) | 0x80070000u);
}

// At most `limit` bytes of UTF-8, never ending inside a character.
std::string CutUtf8(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// The system's limit of a thread name, without the terminating zero.
constexpr size_t kThreadNameLimit = 15;

// Set by Win32PosixTestFailThreadStart.
std::atomic<DWORD> g_threadStartFailure{0};

}  // namespace

void WINAPI Win32PosixTestFailThreadStart(DWORD error) { g_threadStartFailure.store(error); }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD flags, LPDWORD threadId) {
  if (start == nullptr || (flags & ~static_cast<DWORD>(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION)) != 0)
    return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  // Nothing here resumes a thread, so no thread is made to wait for it.
  if (flags & CREATE_SUSPENDED) return Fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
  if (DWORD failure = g_threadStartFailure.load()) return Fail<HANDLE>(failure, nullptr);
  std::shared_ptr<Thread> thread;
  int error = Thread::Create(start, parameter, stackSize, &thread);
  if (error != 0) return Fail<HANDLE>(error == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY, nullptr);
  DWORD id = thread->Id();
  HANDLE handle = InsertHandle(std::move(thread));
  if (handle != nullptr && threadId != nullptr) *threadId = id;
  return handle;
}

uintptr_t WINAPI _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* parameter,
                                unsigned flags, unsigned* threadId) {
  if (start == nullptr || flags != 0) {
    errno = EINVAL;
    return Fail<uintptr_t>(ERROR_INVALID_PARAMETER, 0);
  }
  // The two start functions differ only in the name of their 32-bit unsigned result.
  static_assert(sizeof(unsigned) == sizeof(DWORD));
  DWORD id = 0;
  HANDLE handle = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize,
                               reinterpret_cast<LPTHREAD_START_ROUTINE>(start), parameter, 0, &id);
  if (handle == nullptr) {
    errno = GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : EAGAIN;
    return 0;
  }
  if (threadId != nullptr) *threadId = id;
  return reinterpret_cast<uintptr_t>(handle);
}

HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(kCurrentThreadPseudoHandle); }

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  std::shared_ptr<Thread> thread;
  bool current = false;
  if (!ResolveThread(handle, &thread, &current)) return FALSE;
  if (exitCode == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  *exitCode = thread ? thread->ExitCode() : static_cast<DWORD>(STILL_ACTIVE);
  return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE handle) {
  std::shared_ptr<Thread> thread;
  bool current = false;
  if (!ResolveThread(handle, &thread, &current)) return 0;
  return thread ? thread->Id() : GetCurrentThreadId();
}

HRESULT WINAPI SetThreadDescription(HANDLE handle, PCWSTR description) {
  std::shared_ptr<Thread> thread;
  bool current = false;
  if (!ResolveThread(handle, &thread, &current)) return HresultFromWin32(ERROR_INVALID_HANDLE);
  if (description == nullptr) return E_INVALIDARG;
  std::string name = CutUtf8(Utf8FromUtf16(description), kThreadNameLimit);
  int error = current ? pthread_setname_np(pthread_self(), name.c_str()) : thread->SetName(name.c_str());
  return HresultFromWin32(ErrorFromErrno(error));
}

BOOL WINAPI SetThreadPriority(HANDLE handle, INT priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      break;
    default:
      return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::shared_ptr<Thread> thread;
  bool current = false;
  if (!ResolveThread(handle, &thread, &current)) return FALSE;
  if (!thread && Thread::Current() == nullptr) {
    t_foreignPriority = priority;
  } else {
    (thread ? thread.get() : Thread::Current())->priority.store(priority);
  }
  return TRUE;
}

INT WINAPI GetThreadPriority(HANDLE handle) {
  std::shared_ptr<Thread> thread;
  bool current = false;
  if (!ResolveThread(handle, &thread, &current)) return THREAD_PRIORITY_ERROR_RETURN;
  if (!thread && Thread::Current() == nullptr) return t_foreignPriority;
  return (thread ? thread.get() : Thread::Current())->priority.load();
}
