#include <pthread.h>

#include <cstdlib>
#include <new>

#include "Internal.h"
#include "win32posix/sync.h"

// A critical section is a recursive pthread mutex placed in the caller's record.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Storage), "CRITICAL_SECTION too small");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "CRITICAL_SECTION misaligned");

namespace {

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(section->Storage));
}

// A failure here is a fault of the caller (a section used before it was initialised or after
// it was deleted) that Windows does not report either; stop rather than run unprotected.
void Check(int error) {
  if (error != 0) std::abort();
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  Check(pthread_mutexattr_init(&attributes));
  Check(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE));
  Check(pthread_mutex_init(new (section->Storage) pthread_mutex_t, &attributes));
  pthread_mutexattr_destroy(&attributes);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  InitializeCriticalSection(section);
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) { Check(pthread_mutex_lock(MutexOf(section))); }

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return pthread_mutex_trylock(MutexOf(section)) == 0 ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) { Check(pthread_mutex_unlock(MutexOf(section))); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_t* mutex = MutexOf(section);
  pthread_mutex_destroy(mutex);
  mutex->~pthread_mutex_t();
}
