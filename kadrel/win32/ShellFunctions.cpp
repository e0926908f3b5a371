/*
 * Forwards each shell function to a lazy call object of its own, so a missing library or export
 * shows up as an exception at the first call and not when the program starts. After that, the
 * system function's result comes back untouched: a FALSE or null is not turned into an exception,
 * so callers have to test it.
 */
#include "kadrel/win32/ShellFunctions.h"

#include "kadrel/win32/LazySystemCall.h"

namespace kadrel::win32 {
namespace {

// The constexpr constructors let these objects be initialised at compile time, so they are ready
// even for code that runs during static initialisation.
LazyModule g_shell32(u"shell32.dll");
LazyModule g_shlwapi(u"shlwapi.dll");

// The address is cast to this signature unchecked, so the type must match the system function
// exactly, calling convention included.
LazySystemCall<BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL)> g_SHGetSpecialFolderPathW(g_shell32, "SHGetSpecialFolderPathW");
LazySystemCall<BOOL(WINAPI*)(LPWSTR, LPCWSTR)> g_PathCanonicalizeW(g_shlwapi, "PathCanonicalizeW");
LazySystemCall<LPWSTR(WINAPI*)(LPWSTR, LPCWSTR, LPCWSTR)> g_PathCombineW(g_shlwapi, "PathCombineW");
LazySystemCall<BOOL(WINAPI*)(LPCWSTR)> g_PathFileExistsW(g_shlwapi, "PathFileExistsW");
LazySystemCall<LPWSTR(WINAPI*)(LPCWSTR)> g_PathFindFileNameW(g_shlwapi, "PathFindFileNameW");
LazySystemCall<BOOL(WINAPI*)(LPCWSTR)> g_PathIsDirectoryW(g_shlwapi, "PathIsDirectoryW");
LazySystemCall<LPWSTR(WINAPI*)(LPWSTR)> g_PathRemoveBackslashW(g_shlwapi, "PathRemoveBackslashW");
LazySystemCall<BOOL(WINAPI*)(LPWSTR)> g_PathRemoveFileSpecW(g_shlwapi, "PathRemoveFileSpecW");

}  // namespace

BOOL SHGetSpecialFolderPathW(LPWSTR path, int folder, BOOL create) {
  return g_SHGetSpecialFolderPathW(static_cast<HWND>(nullptr), path, folder, create);
}
BOOL PathCanonicalizeW(LPWSTR destination, LPCWSTR source) { return g_PathCanonicalizeW(destination, source); }
LPWSTR PathCombineW(LPWSTR destination, LPCWSTR directory, LPCWSTR file) {
  return g_PathCombineW(destination, directory, file);
}
BOOL PathFileExistsW(LPCWSTR path) { return g_PathFileExistsW(path); }
LPWSTR PathFindFileNameW(LPCWSTR path) { return g_PathFindFileNameW(path); }
BOOL PathIsDirectoryW(LPCWSTR path) { return g_PathIsDirectoryW(path); }
LPWSTR PathRemoveBackslashW(LPWSTR path) { return g_PathRemoveBackslashW(path); }
BOOL PathRemoveFileSpecW(LPWSTR path) { return g_PathRemoveFileSpecW(path); }

}  // namespace kadrel::win32
