#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "Internal.h"
#include "win32posix/threads.h"

// Slots are pthread keys, so a clean-up function runs at the end of every thread, including
// threads that the library did not start.

DWORD WINAPI TlsAlloc(void) { return FlsAlloc(nullptr); }

BOOL WINAPI TlsFree(DWORD index) { return FlsFree(index); }

LPVOID WINAPI TlsGetValue(DWORD index) { return FlsGetValue(index); }

BOOL WINAPI TlsSetValue(DWORD index, LPVOID value) { return FlsSetValue(index, value); }

DWORD WINAPI FlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
  pthread_key_t key;
  int error = pthread_key_create(&key, callback);
  if (error != 0) return win32posix::Fail<DWORD>(ERROR_NOT_ENOUGH_MEMORY, FLS_OUT_OF_INDEXES);
  return static_cast<DWORD>(key);
}

BOOL WINAPI FlsFree(DWORD index) {
  if (pthread_key_delete(static_cast<pthread_key_t>(index)) != 0)
    return win32posix::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  return TRUE;
}

PVOID WINAPI FlsGetValue(DWORD index) {
  // Windows clears the last error on success; callers tell a null value from a failure by it.
  SetLastError(ERROR_SUCCESS);
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL WINAPI FlsSetValue(DWORD index, PVOID value) {
  if (pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0)
    return win32posix::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
  static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000000L)};
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

BOOL WINAPI SwitchToThread(void) {
  sched_yield();
  return TRUE;
}
