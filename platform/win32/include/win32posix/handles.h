// Handles of kernel objects.
#pragma once

#include "win32posix/types.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

// Closing a pseudo handle (GetCurrentProcess, GetCurrentThread) succeeds and does nothing.
WIN32POSIX_API BOOL WINAPI CloseHandle(HANDLE handle);
// Within the calling process only: both process handles must be the current process.
WIN32POSIX_API BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                           DWORD desiredAccess, BOOL inheritHandle, DWORD options);
// The pseudo handle of the current process.
WIN32POSIX_API HANDLE WINAPI GetCurrentProcess(void);
