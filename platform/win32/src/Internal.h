// Helpers shared by the layer's own sources; not part of its interface.
#pragma once

#include <string>
#include <vector>

#include "win32posix/modules.h"
#include "win32posix/types.h"

namespace win32posix {

// The Windows code nearest to an errno value.
DWORD ErrorFromErrno(int error);

// UTF-16 to UTF-8 and back for the layer's own use (paths, names). Unpaired surrogates and
// malformed UTF-8 become U+FFFD. A null pointer gives an empty text.
std::string Utf8FromUtf16(const WCHAR* text);
std::string Utf8FromUtf16(const WCHAR* text, size_t length);
std::u16string Utf16FromUtf8(const char* text);
std::u16string Utf16FromUtf8(const char* text, size_t length);

// The value of a variable of the process's environment block (which adds the Windows
// variables' POSIX defaults), as UTF-8; false when it is not set. Any thread.
bool EnvironmentValueUtf8(const char* name, std::string* value);

// The block as "name=value" entries, for the environment of a started process.
std::vector<std::string> EnvironmentBlockUtf8();

// The user's profile (home) folder: the block's HOME when absolute, else the account
// database's entry.
bool ProfileFolderUtf8(std::string* folder);

// The account database's name and home folder (empty unless absolute) of the effective user;
// false when it has no entry.
bool AccountOfEffectiveUser(std::string* name, std::string* home);

// Joins arguments into a command line that CommandLineToArgvW splits back into them.
std::u16string JoinCommandLine(const std::vector<std::u16string>& arguments);

// The full path of the executable `program` found on the block's PATH (the POSIX default
// path when PATH is not set); a name holding '/' is taken as it is. False when none is found.
bool SearchProgramOnPath(const std::string& program, std::string* path);

// Sets the last error from errno and returns `result`, for failure returns.
template <typename T>
T FailWithErrno(T result);

// Sets the last error to `code` and returns `result`.
template <typename T>
T Fail(DWORD code, T result);

}  // namespace win32posix

#include <cerrno>
#include "win32posix/errors.h"

namespace win32posix {
template <typename T>
T FailWithErrno(T result) {
  SetLastError(ErrorFromErrno(errno));
  return result;
}
template <typename T>
T Fail(DWORD code, T result) {
  SetLastError(code);
  return result;
}
// The per-monitor DPI function of that name while a test has switched them on, else null
// (src/Dpi.cpp); GetProcAddress asks it for the layer's own module.
FARPROC PerMonitorDpiFunction(const char* name);
}  // namespace win32posix
