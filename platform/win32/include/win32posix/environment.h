// The process's environment block and command line.
//
// The block is the layer's own, as on Windows: at first use it is copied from the POSIX
// environment, and the Windows variables that are missing get their POSIX defaults
// (USERPROFILE = $HOME, CommonProgramFiles = /usr/local/share). From then on every function
// here, and the environment of processes the layer starts, works on that block; the POSIX
// environment itself is never changed (setenv is not safe while other threads read it).
// Names are compared as POSIX compares them: with their letter case. Any thread may call.
#pragma once

#include "win32posix/types.h"

// The value of `name` into `buffer` (`size` units with the terminator). Returns the length
// without the terminator; when the buffer is too small, the size it needs with the
// terminator (nothing written). 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set;
// 0 with ERROR_SUCCESS when it is set and empty.
WIN32POSIX_API DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// The same in UTF-8, sizes in bytes.
WIN32POSIX_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// Sets `name` to `value`; a null value removes the variable (a default too; removing a
// variable that is not set succeeds). An empty name or one holding '=' fails with
// ERROR_INVALID_PARAMETER.
WIN32POSIX_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
WIN32POSIX_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

// A copy of the whole block: "name=value" entries, each ended by a zero, the last one
// followed by a second zero. Free it with FreeEnvironmentStringsW.
WIN32POSIX_API LPWSTR WINAPI GetEnvironmentStringsW(void);
WIN32POSIX_API BOOL WINAPI FreeEnvironmentStringsW(LPWSTR block);

// The process's arguments (from /proc/self/cmdline) joined so that CommandLineToArgvW gives
// them back. The text lives as long as the process.
WIN32POSIX_API LPWSTR WINAPI GetCommandLineW(void);
