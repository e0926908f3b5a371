// Critical sections, events, waits and one-time initialisation, with Windows semantics.
// Every function may be called from any thread.
#pragma once

#include "win32posix/types.h"

// A recursive mutex: the owning thread may enter again, and leaves once per entry. The record
// is the caller's (a plain member or global); the layer's mutex lives in it, so it must not be
// copied or moved while initialised.
typedef struct _RTL_CRITICAL_SECTION {
  alignas(8) BYTE Storage[64];
} CRITICAL_SECTION, RTL_CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

WIN32POSIX_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
// The spin count is accepted and ignored (the mutex spins as the system sees fit).
WIN32POSIX_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
WIN32POSIX_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WIN32POSIX_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
WIN32POSIX_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
WIN32POSIX_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// Events. An auto-reset event wakes one waiter per SetEvent and resets as that wait ends; a
// manual-reset event wakes every waiter and stays signalled until ResetEvent. Unnamed only: a
// name fails with ERROR_NOT_SUPPORTED. Close with CloseHandle.
WIN32POSIX_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                          LPCWSTR name);
WIN32POSIX_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                          LPCSTR name);
WIN32POSIX_API BOOL WINAPI SetEvent(HANDLE event);
WIN32POSIX_API BOOL WINAPI ResetEvent(HANDLE event);

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// Waits on events and thread handles (and, later, process handles): WAIT_OBJECT_0 (+ index
// for a wait-any: the lowest index among the signalled), WAIT_TIMEOUT (258) when the time
// runs out, WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is not waitable (pseudo
// handles included) or ERROR_INVALID_PARAMETER for a count outside 1..64 or, in a wait-all,
// one object given twice. A wait-all takes every object at once. A time-out of 0 only probes;
// INFINITE (and so any time-out of 0xFFFFFFFF) waits without limit.
WIN32POSIX_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
WIN32POSIX_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                   DWORD milliseconds);

// One-time initialisation: the first caller runs the function while later callers wait; a
// function that returns FALSE leaves the record uninitialised, so the next caller runs it
// again. The record is zero (INIT_ONCE_STATIC_INIT) or set by InitOnceInitialize.
typedef union _RTL_RUN_ONCE {
  PVOID Ptr;
} INIT_ONCE, RTL_RUN_ONCE, *PINIT_ONCE, *LPINIT_ONCE;
#define INIT_ONCE_STATIC_INIT \
  { nullptr }
typedef BOOL(CALLBACK* PINIT_ONCE_FN)(PINIT_ONCE initOnce, PVOID parameter, PVOID* context);
WIN32POSIX_API void WINAPI InitOnceInitialize(PINIT_ONCE initOnce);
// `context` (may be null) receives the context the successful function gave.
WIN32POSIX_API BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE initOnce, PINIT_ONCE_FN function, PVOID parameter,
                                               LPVOID* context);
