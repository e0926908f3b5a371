// Threads and thread-local storage.
#pragma once

#include "win32posix/types.h"

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define FLS_OUT_OF_INDEXES 0xFFFFFFFFu

WIN32POSIX_API DWORD WINAPI TlsAlloc(void);
WIN32POSIX_API BOOL WINAPI TlsFree(DWORD index);
WIN32POSIX_API LPVOID WINAPI TlsGetValue(DWORD index);
WIN32POSIX_API BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);

// A slot with a clean-up function, called with the slot's value when a thread whose value is
// not null ends, whoever started the thread. The value is cleared before the call.
typedef void(WINAPI* PFLS_CALLBACK_FUNCTION)(PVOID value);
WIN32POSIX_API DWORD WINAPI FlsAlloc(PFLS_CALLBACK_FUNCTION callback);
WIN32POSIX_API BOOL WINAPI FlsFree(DWORD index);
WIN32POSIX_API PVOID WINAPI FlsGetValue(DWORD index);
WIN32POSIX_API BOOL WINAPI FlsSetValue(DWORD index, PVOID value);

// Linux thread ids; the main thread's id is the process id.
WIN32POSIX_API DWORD WINAPI GetCurrentThreadId(void);
WIN32POSIX_API DWORD WINAPI GetCurrentProcessId(void);

WIN32POSIX_API void WINAPI Sleep(DWORD milliseconds);
WIN32POSIX_API BOOL WINAPI SwitchToThread(void);

// Threads are pthreads. A thread handle is signalled once the thread has ended completely:
// after its function returned and every thread-end clean-up (TLS clean-up functions, thread
// locals) ran. There is no TerminateThread: a thread that must stop is built to stop on
// request.
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259

// Starts `start(parameter)` on a new thread; a stack size of 0 gives the system's default,
// another is rounded up to whole pages and the system's minimum. The handle (close it with
// CloseHandle; the thread runs on) and `threadId` (may be null) are set before the return.
// CREATE_SUSPENDED is not offered (ERROR_NOT_SUPPORTED); the security attributes are ignored.
WIN32POSIX_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                          LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                          LPDWORD threadId);
// The C runtime's form: the handle as an integer, 0 on failure with errno set (EINVAL for a
// null function or unknown flags, EAGAIN when no thread could be made) as well as the last
// error.
typedef unsigned(WINAPI* _beginthreadex_proc_type)(void* parameter);
WIN32POSIX_API uintptr_t WINAPI _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start,
                                               void* parameter, unsigned flags, unsigned* threadId);

// The pseudo handle of the calling thread, accepted by the functions below (not by waits).
WIN32POSIX_API HANDLE WINAPI GetCurrentThread(void);
// STILL_ACTIVE while the thread has not ended completely, then the value its function returned.
WIN32POSIX_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// 0 with ERROR_INVALID_HANDLE for a handle that is not a thread's.
WIN32POSIX_API DWORD WINAPI GetThreadId(HANDLE thread);

// The name debuggers and the system show (pthread_setname_np): UTF-8, cut to the system's 15
// bytes at a character boundary. Any thread may name a thread of the layer by its handle;
// naming a thread that has already ended does nothing and succeeds. S_OK; E_INVALIDARG for a
// null name; HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE) (0x80070006) for a bad handle.
WIN32POSIX_API HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

// Priorities are stored, not applied: the system scheduler treats every thread alike.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
// One of the values above; others fail with ERROR_INVALID_PARAMETER.
WIN32POSIX_API BOOL WINAPI SetThreadPriority(HANDLE thread, INT priority);
// THREAD_PRIORITY_ERROR_RETURN with ERROR_INVALID_HANDLE for a bad handle.
WIN32POSIX_API INT WINAPI GetThreadPriority(HANDLE thread);
