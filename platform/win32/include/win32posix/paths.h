// The shell path functions (shlwapi) on POSIX paths: '/' is the separator, a path starting with
// '/' is absolute, there are no drives. Output buffers hold MAX_PATH units (4096 here); a result
// that does not fit fails and leaves an empty text.
#pragma once

#include "win32posix/types.h"

// `file` when it is absolute, else `directory` and `file` joined with one '/'; then
// canonicalised as PathCanonicalizeW does. Either may be null or empty. Returns `destination`, or
// null (with `destination` emptied) when both are null or the result does not fit.
WIN32POSIX_API LPWSTR WINAPI PathCombineW(LPWSTR destination, LPCWSTR directory, LPCWSTR file);
// Lexical folding: "." components and repeated '/' go, ".." removes the component before it (at
// the root it is dropped; leading ".." of a relative path stay), a trailing '/' stays. A
// relative path that folds away entirely gives ".".
WIN32POSIX_API BOOL WINAPI PathCanonicalizeW(LPWSTR destination, LPCWSTR path);
// Follows links: a dangling link does not exist.
WIN32POSIX_API BOOL WINAPI PathFileExistsW(LPCWSTR path);
// FILE_ATTRIBUTE_DIRECTORY when the path (links followed) is a folder, else FALSE.
WIN32POSIX_API BOOL WINAPI PathIsDirectoryW(LPCWSTR path);
// The last component ("b/" for "/a/b/"), or the path itself when it has no other.
WIN32POSIX_API LPWSTR WINAPI PathFindFileNameW(LPCWSTR path);
// Removes one trailing '/' except from the root "/"; returns a pointer to the terminator that
// replaced it, or to the last character when nothing was removed.
WIN32POSIX_API LPWSTR WINAPI PathRemoveBackslashW(LPWSTR path);
// Removes the last component and the '/' before it ("/a/b" -> "/a", "/a/b/" -> "/a/b",
// "/a" -> "/", "a" -> ""); TRUE when something was removed.
WIN32POSIX_API BOOL WINAPI PathRemoveFileSpecW(LPWSTR path);
// Appends `more` (its leading '/' skipped) to `path` with PathCombineW; FALSE when it does not fit.
WIN32POSIX_API BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more);
// TRUE unless the path starts with '/'.
WIN32POSIX_API BOOL WINAPI PathIsRelativeW(LPCWSTR path);
