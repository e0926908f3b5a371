// Processes: CreateProcessW, process handles and their waits, exit codes, termination.
#pragma once

#include "win32posix/types.h"

#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001

// 104 bytes, the 64-bit Windows layout. Only `cb` is read; the rest is accepted and ignored
// (there is no console or desktop to place a window on, and handles are never inherited).
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// 24 bytes, the 64-bit Windows layout.
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program with posix_spawn. The program is `applicationName` when given, else the
// first field of `commandLine`; either way a name ending in ".exe" (any letter case) stands for
// the file without it. A name without '/' is looked for beside the executable, then on the
// block's PATH. The child's arguments are CommandLineToArgvW's split of `commandLine` (or the
// application name alone), so its GetCommandLineW splits into the same fields. Its environment
// is `environment` (a block of "name=value" entries ending with an empty one, UTF-16 with
// CREATE_UNICODE_ENVIRONMENT, else UTF-8) or the layer's block, its folder `currentDirectory`
// or the caller's. It inherits no descriptor but standard input, output and error, whatever
// `inheritHandles` says, and starts with default signal handling and no signal blocked.
// `processInformation` receives a process handle and a main-thread handle (both waitable,
// signalled when the process ended; close both with CloseHandle), the process id and the main
// thread's id (the process id). The layer reaps the child itself, once, also after its handles
// were closed, and never another process's child. CREATE_SUSPENDED is not offered
// (ERROR_NOT_SUPPORTED); a missing program fails with ERROR_FILE_NOT_FOUND, one that may not
// be run with ERROR_ACCESS_DENIED, a missing folder with ERROR_DIRECTORY.
WIN32POSIX_API BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                                          LPSECURITY_ATTRIBUTES processAttributes,
                                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                          DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                          LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE (259) while the process runs; then its exit status, the code given to
// TerminateProcess when that ended it, or 128 + the signal's number when a signal did.
WIN32POSIX_API BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// Ends the process at once (SIGKILL); its exit code becomes `exitCode`. A process that has
// already ended fails with ERROR_ACCESS_DENIED, as on Windows. GetCurrentProcess() ends the
// calling process.
WIN32POSIX_API BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);

// The process id behind a process handle; 0 with ERROR_INVALID_HANDLE for another handle.
WIN32POSIX_API DWORD WINAPI GetProcessId(HANDLE process);
