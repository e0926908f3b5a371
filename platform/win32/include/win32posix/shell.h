// Shell functions: command-line splitting and opening a URL.
#pragma once

#include "win32posix/types.h"
#include "win32posix/user.h"

// Splits a command line by the Windows rules: the first argument (the program) ends at the
// next '"' when it starts with one, else at the first blank, without escapes; in the others,
// blanks outside quotes separate, 2n backslashes before a '"' give n backslashes and the
// quote toggles quoting, 2n+1 give n backslashes and a literal '"', other backslashes are
// literal, and inside quotes "" gives a literal '"' and ends the quoting. An empty line gives
// the executable's path. The result is one block: free it with LocalFree.
// Null with ERROR_INVALID_PARAMETER when `argumentCount` is null.
WIN32POSIX_API LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount);

// The SW_ show commands of ShellExecuteA are those of ShowWindow (win32posix/user.h).

// Results of ShellExecuteA at or below 32 are failures.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Verb "open" (or null): starts `xdg-open` (found on the block's PATH) with `file` as its one
// argument, without a shell, in `directory` when one is given, with the layer's environment
// block and no descriptor but the standard three; the child is reaped by the layer. Returns
// a value above 32 when it started; `parameters` are not passed (xdg-open takes none).
// Failures: SE_ERR_FNF for a null or empty file, SE_ERR_NOASSOC for another verb or when
// xdg-open cannot be found or started, SE_ERR_PNF when `directory` does not exist.
WIN32POSIX_API HINSTANCE WINAPI ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                              LPCSTR directory, INT showCommand);
