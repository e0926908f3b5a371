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
