// The user's folders: temporary files, application data, documents, profile; the user name.
//
//   temporary folder     $TMPDIR when the user owns it and neither group nor others may
//                        write to it; else <root>/win32posix-<uid>/, root $TMPDIR (or /tmp),
//                        created 0700 and refused (ERROR_ACCESS_DENIED) unless private in
//                        the same way, and never inside a folder that others may write to
//                        without its sticky bit or that another user than root owns
//   CSIDL_APPDATA        $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_PERSONAL       $XDG_DOCUMENTS_DIR, else ~/Documents
//   CSIDL_LOCAL_APPDATA  $XDG_CACHE_HOME, else ~/.cache (also the "low" local folder)
//   CSIDL_PROFILE        $HOME, else the account database's home folder
// The variables are read from the layer's environment block; an empty or relative XDG value
// counts as unset. A Windows account always has its data and documents folders, so a missing
// one (and its missing parents) is made 0700 when it is asked for unless the caller asks not to
// verify it; the profile folder is never made. Any thread may call.
#pragma once

#include "win32posix/types.h"

// The temporary folder with a trailing '/'. Returns its length; when `size` is too small, the
// size needed with the terminator. 0 on failure: ERROR_ACCESS_DENIED for a folder someone
// else could write to, ERROR_PATH_NOT_FOUND when $TMPDIR does not exist.
WIN32POSIX_API DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);
WIN32POSIX_API DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer);

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Into `path` (MAX_PATH units). FALSE when the folder kind is unknown, the folder cannot be
// made, or it is a missing profile folder.
WIN32POSIX_API BOOL WINAPI SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
// Into `path` (MAX_PATH units). S_OK; E_INVALIDARG for an unknown kind; E_FAIL for a missing
// profile folder;
// HRESULT_FROM_WIN32 of the error when it cannot be made. `token` is ignored: one user.
WIN32POSIX_API HRESULT WINAPI SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

typedef GUID KNOWNFOLDERID;
typedef const GUID& REFKNOWNFOLDERID;
inline constexpr KNOWNFOLDERID FOLDERID_Documents = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
inline constexpr KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
inline constexpr KNOWNFOLDERID FOLDERID_LocalAppDataLow = {
    0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};
inline constexpr KNOWNFOLDERID FOLDERID_Profile = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
inline constexpr KNOWNFOLDERID FOLDERID_RoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
#define KF_FLAG_DONT_VERIFY 0x00004000
#define KF_FLAG_CREATE 0x00008000

// `*path` receives a text to free with CoTaskMemFree (also on failure, when it is null).
// E_INVALIDARG for an unknown folder; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing
// profile folder.
WIN32POSIX_API HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);
WIN32POSIX_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
WIN32POSIX_API void WINAPI CoTaskMemFree(LPVOID memory);

#define TOKEN_QUERY 0x0008
// Only the current process (GetCurrentProcess()); the token is closed with CloseHandle.
WIN32POSIX_API BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// The profile folder of the token's user. `*size` in units with the terminator: on success
// the units written, with ERROR_INSUFFICIENT_BUFFER the units needed.
WIN32POSIX_API BOOL WINAPI GetUserProfileDirectoryW(HANDLE token, LPWSTR folder, LPDWORD size);

// Windows has its system folder on the system drive; here the whole file system is one drive,
// so the folder given is the root "/". Returns the length, or the size needed when too small.
WIN32POSIX_API UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);

#define UNLEN 256
// The account name of the effective user (its uid in decimal when the account database has
// no entry). `*size` as for GetUserProfileDirectoryW.
WIN32POSIX_API BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size);
WIN32POSIX_API BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size);
