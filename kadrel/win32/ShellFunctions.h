// The shell functions that are loaded on first use from "shell32.dll" and "shlwapi.dll", with
// the arguments of the system functions of the same names.
#pragma once

#include "win32posix/win32.h"

namespace kadrel::win32 {

// Called with no owner window.
BOOL SHGetSpecialFolderPathW(LPWSTR path, int folder, BOOL create);
BOOL PathCanonicalizeW(LPWSTR destination, LPCWSTR source);
LPWSTR PathCombineW(LPWSTR destination, LPCWSTR directory, LPCWSTR file);
BOOL PathFileExistsW(LPCWSTR path);
LPWSTR PathFindFileNameW(LPCWSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);
LPWSTR PathRemoveBackslashW(LPWSTR path);
BOOL PathRemoveFileSpecW(LPWSTR path);

}  // namespace kadrel::win32
