// Modules: the executable and the shared libraries of the process.
//
// A module handle is the address at which the module's file is mapped, as on Windows, so
// GetModuleHandleW(NULL) (the executable) differs from the layer's own handle. Names follow the
// Windows forms: "Name.dll" is the file "libName.so" (a name without an extension gets ".dll"
// first), "Name.exe" is "Name". "user32.dll", "shell32.dll", "shlwapi.dll" and "shcore.dll" are
// this layer itself: GetProcAddress finds the layer's own function of that name, or nothing.
// Names are compared case-sensitively, except those four.
#pragma once

#include "win32posix/types.h"

// Windows declares it returning INT_PTR; `void (*)(void)` is the type that GCC lets callers cast
// to any function type without -Wcast-function-type firing, which is all callers do with it.
typedef void(WINAPI* FARPROC)(void);

// Search flags of LoadLibraryExW. A bare name is looked for beside the executable, then where the
// system's loader looks (LD_LIBRARY_PATH, its cache, the system folders), never in the current
// folder. A name with a '/' is that file (relative to the current folder when it does not start
// with '/'); its own dependencies are found by the loader's rules, which serves
// LOAD_WITH_ALTERED_SEARCH_PATH.
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u  // bare names: beside the executable only
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u         // bare names: the system's loader only
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u     // both, as without a flag

// Loads the module (once; later loads count references). Failures: ERROR_MOD_NOT_FOUND (no such
// file, or a dependency missing), ERROR_BAD_EXE_FORMAT (not a loadable library),
// ERROR_PROC_NOT_FOUND (an imported function missing). `file` must be null.
WIN32POSIX_API HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
WIN32POSIX_API HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
// The name in UTF-8.
WIN32POSIX_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// Releases one reference taken by LoadLibrary*; the module is unloaded with its last one. The
// executable and this layer are never unloaded.
WIN32POSIX_API BOOL WINAPI FreeLibrary(HMODULE module);
// A function exported by the module itself (not by the libraries it depends on); null with
// ERROR_PROC_NOT_FOUND when it has none of that name. Ordinals are not supported. A null module
// is the executable.
WIN32POSIX_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);

// A loaded module by name, without taking a reference; null is the executable.
WIN32POSIX_API HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
WIN32POSIX_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// With FROM_ADDRESS, `moduleName` is an address inside the module looked for. Without
// UNCHANGED_REFCOUNT (or with PIN) a reference is taken, which FreeLibrary releases.
WIN32POSIX_API BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// The full path of the module's file (null: the executable, /proc/self/exe). A path that does
// not fit is cut to `size` - 1 units and terminated; the result is then `size`, with
// ERROR_INSUFFICIENT_BUFFER. Otherwise the length without the terminator.
WIN32POSIX_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The path in UTF-8, cut at a byte count as above.
WIN32POSIX_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// How files of modules are named here, for code that looks for one by name (a file search) and
// must not hold an #ifdef: Windows' "Name.dll" is kLibraryFilePrefix + "Name" + kLibraryFileSuffix
// ("libName.so"), Windows' "Name.exe" is "Name" + kExecutableFileSuffix ("Name").
namespace win32posix {
inline constexpr const WCHAR* kLibraryFilePrefix = u"lib";
inline constexpr const WCHAR* kLibraryFileSuffix = u".so";
inline constexpr const WCHAR* kExecutableFileSuffix = u"";
inline constexpr const char* kLibraryFilePrefixA = "lib";
inline constexpr const char* kLibraryFileSuffixA = ".so";
inline constexpr const char* kExecutableFileSuffixA = "";
}  // namespace win32posix
