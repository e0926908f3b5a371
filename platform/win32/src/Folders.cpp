/*
 * Answers Windows questions about standard folders, the temporary folder, the user's name and the
 * profile with POSIX paths, built from environment variables, the home folder and the effective
 * user id. The shell calls first reduce a CSIDL or a folder GUID to one Folder value, so that
 * ResolveFolder holds the shared rules for finding, checking and making it. Paths stay in UTF-8 on
 * the way; the wide entry points convert them last and copy them under the size rule of the
 * particular call. Temporary paths go through TempFolder instead, which checks owner and mode on
 * disk at every call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConfigFolder.h"
#include "Handles.h"
#include "Internal.h"
#include "win32posix/folders.h"
#include "win32posix/handles.h"
#include "win32posix/testing.h"

namespace win32posix {
namespace {

struct TempRootSetting {
  std::mutex mutex;
  std::string root = "/tmp";
};

TempRootSetting& TempRootState() {
  static TempRootSetting* setting = new TempRootSetting;  // never destroyed: read until the very end
  return *setting;
}

// Returns a copy taken under the lock, so a caller can go on using it while
// Win32PosixTestSetTempRoot replaces the root.
std::string TempRoot() {
  TempRootSetting& setting = TempRootState();
  std::lock_guard<std::mutex> lock(setting.mutex);
  return setting.root;
}

// Refuses a folder that another user owns or that group or others may write to: files in a
// temporary folder must not be planted or swapped by someone else.
DWORD CheckPrivate(const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return ERROR_DIRECTORY;
  if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// A folder in which the per-user folder may be kept: nobody but its owner (the user or root)
// may rename entries in it, so a folder that is shared must be sticky.
DWORD CheckSafeParent(const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return ERROR_DIRECTORY;
  // Root's own folders pass as well as the user's. With the next check, a root-owned /tmp of mode
  // 1777 is accepted, while the same folder with mode 0777 is refused, because without the sticky
  // bit others could rename the per-user folder away.
  if (status.st_uid != geteuid() && status.st_uid != 0) return ERROR_ACCESS_DENIED;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// The per-user folder "win32posix-<uid>" below `root`: made 0700 when missing; never a link.
DWORD PerUserTempFolder(const std::string& root, std::string* folder) {
  struct stat parent {};
  if (stat(root.c_str(), &parent) != 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
  if (DWORD unsafe = CheckSafeParent(parent)) return unsafe;
  std::string path = root + (root.back() == '/' ? "" : "/") + "win32posix-" + std::to_string(geteuid());
  // Remembers whether this call made the folder, since only then may its mode be adjusted below.
  // EEXIST is no failure: an earlier run or another process may have made it, and the checks that
  // follow decide whether it is usable.
  bool created = mkdir(path.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return ErrorFromErrno(errno);
  // The checks below work on this descriptor and not on the path, so they judge the very folder
  // that was opened. O_NOFOLLOW makes the open fail on a link, which is reported as access denied,
  // as is a plain file of that name.
  int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno);
  struct stat status {};
  DWORD result = fstat(descriptor, &status) == 0 ? CheckPrivate(status) : ErrorFromErrno(errno);
  // mkdir's mode is reduced by the process umask, so a new folder is set to exactly 0700 here. A
  // folder that was there before keeps its mode.
  if (result == ERROR_SUCCESS && created && fchmod(descriptor, 0700) != 0) result = ErrorFromErrno(errno);
  close(descriptor);
  *folder = path + "/";
  return result;
}

// $TMPDIR when it is private; a shared one (such as TMPDIR=/tmp) holds the per-user folder.
DWORD TempFolder(std::string* folder) {
  std::string variable;
  // An empty TMPDIR counts as unset; only then is the configurable root used.
  if (!EnvironmentValueUtf8("TMPDIR", &variable) || variable.empty()) return PerUserTempFolder(TempRoot(), folder);
  // A relative value is joined to the current folder, so the returned path stays valid after a
  // later change of directory.
  if (variable[0] != '/') {
    std::vector<char> current(4096);
    if (getcwd(current.data(), current.size()) == nullptr) return ErrorFromErrno(errno);
    variable = std::string(current.data()) + "/" + variable;
  }
  struct stat status {};
  if (stat(variable.c_str(), &status) != 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
  DWORD result = CheckPrivate(status);
  // Only a wrong owner or a too open mode leads to the per-user folder; a path that is no folder
  // stays an error. For user 1000, TMPDIR=/tmp gives "/tmp/win32posix-1000/".
  if (result == ERROR_ACCESS_DENIED) return PerUserTempFolder(variable, folder);
  // Windows callers append a file name directly to the temporary path, so it has to end in a
  // slash.
  if (variable.back() != '/') variable += '/';
  *folder = variable;
  return result;
}

// Joins `below`, which starts with a slash, to the home folder. One trailing slash is dropped
// first, so "/home/a/" and "/.cache" give "/home/a/.cache".
bool HomeRelative(const char* below, std::string* folder) {
  if (!ProfileFolderUtf8(folder)) return false;
  if (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  *folder += below;
  return true;
}

enum class Folder { kRoamingData, kDocuments, kLocalData, kProfile, kUnknown };

// The flag bits travel in the same integer as the folder number and are masked off before the
// comparison; callers test them separately.
Folder FolderOfCsidl(int csidl) {
  switch (csidl & ~(CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_VERIFY)) {
    case CSIDL_APPDATA:
      return Folder::kRoamingData;
    case CSIDL_PERSONAL:
      return Folder::kDocuments;
    case CSIDL_LOCAL_APPDATA:
      return Folder::kLocalData;
    case CSIDL_PROFILE:
      return Folder::kProfile;
    default:
      return Folder::kUnknown;
  }
}

// Only builds the path and does not look at the disk. The XDG variable wins over the default below
// the home folder; false means that neither gave a path.
bool FolderPath(Folder folder, std::string* path) {
  switch (folder) {
    case Folder::kRoamingData:
      return AbsolutePathVariable("XDG_DATA_HOME", path) || HomeRelative("/.local/share", path);
    case Folder::kDocuments:
      return AbsolutePathVariable("XDG_DOCUMENTS_DIR", path) || HomeRelative("/Documents", path);
    case Folder::kLocalData:
      return AbsolutePathVariable("XDG_CACHE_HOME", path) || HomeRelative("/.cache", path);
    case Folder::kProfile:
      return ProfileFolderUtf8(path);
    case Folder::kUnknown:
      break;
  }
  return false;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes `path` and its missing parents, new ones 0700 (they hold the user's own data).
DWORD MakeFolders(const std::string& path) {
  // The search starts at index 1 to skip the leading slash. "/home/a/.cache" is tried as "/home",
  // "/home/a" and then whole, when find returns npos and substr takes the full string.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
    if (end == std::string::npos) break;
  }
  // EEXIST is also what mkdir reports for a plain file, so the last part still has to be proved a
  // folder.
  return IsFolder(path) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

// The folder's path, made when `create`; a Win32 code on failure (ERROR_FILE_NOT_FOUND when
// it does not exist). A Windows account always has its data and documents folders, so those
// are made whenever they are checked; the profile folder is only ever found.
DWORD ResolveFolder(Folder folder, bool create, bool verify, std::string* path) {
  if (folder == Folder::kUnknown) return ERROR_INVALID_PARAMETER;
  if (!FolderPath(folder, path)) return ERROR_FILE_NOT_FOUND;
  // Asking for verification is therefore enough to make a missing data or documents folder. With
  // neither `create` nor `verify`, the path is returned without touching the disk.
  if (folder != Folder::kProfile && verify && !IsFolder(*path)) create = true;
  if (create) return MakeFolders(*path);
  if (verify && !IsFolder(*path)) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

// The terminator must fit too: 259 units are the longest path accepted when MAX_PATH is 260. On
// false the buffer is left as it was.
bool CopyToMaxPath(const std::string& path, LPWSTR buffer) {
  std::u16string wide = Utf16FromUtf8(path.data(), path.size());
  if (wide.size() >= MAX_PATH) return false;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return true;
}

// The Windows size protocol of GetUserNameW and GetUserProfileDirectoryW.
template <typename Char>
BOOL CopyWithSize(const std::basic_string<Char>& text, Char* buffer, LPDWORD size) {
  if (size == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // Counts the terminator, and `*size` receives this count on success and on a short buffer alike.
  // "alice" needs 6: a size of 5 fails and reports 6.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return Fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::memcpy(buffer, text.c_str(), needed * sizeof(Char));
  *size = needed;
  return TRUE;
}

// The GetTempPath rule: success returns the length without the terminator, a null or short buffer
// returns the size needed with it. For "/", size 1 returns 2 and copies nothing, size 2 copies and
// returns 1, so a result below `size` means success.
template <typename Char>
DWORD CopyWithLength(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(text.size());
}

// Falls back to the user id in digits when the account has no usable name, so the result is never
// empty.
std::string UserName() {
  std::string name, home;
  if (AccountOfEffectiveUser(&name, &home) && !name.empty()) return name;
  return std::to_string(geteuid());
}

// Carries no data: its type alone lets GetUserProfileDirectoryW tell a token from other kernel
// handles.
class ProcessToken : public KernelObject {};

}  // namespace
}  // namespace win32posix

using namespace win32posix;

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
  std::string folder;
  DWORD error = TempFolder(&folder);
  if (error != ERROR_SUCCESS) return Fail<DWORD>(error, 0);
  return CopyWithLength(folder, buffer, size);
}

// Sizes count UTF-16 units here and UTF-8 bytes in GetTempPathA, so the two can differ for the
// same folder.
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
  std::string folder;
  DWORD error = TempFolder(&folder);
  if (error != ERROR_SUCCESS) return Fail<DWORD>(error, 0);
  return CopyWithLength(Utf16FromUtf8(folder.data(), folder.size()), buffer, size);
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
  if (path == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::string folder;
  // Verification is always on, so CSIDL_FLAG_DONT_VERIFY has no effect in this call.
  DWORD error = ResolveFolder(FolderOfCsidl(csidl), create || (csidl & CSIDL_FLAG_CREATE), true, &folder);
  if (error != ERROR_SUCCESS) return Fail<BOOL>(error, FALSE);
  if (!CopyToMaxPath(folder, path)) return Fail<BOOL>(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return TRUE;
}

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  // Set before any further check, so the caller finds an empty string after a later failure.
  path[0] = 0;
  Folder folder = FolderOfCsidl(csidl);
  if (folder == Folder::kUnknown) return E_INVALIDARG;
  std::string text;
  DWORD error = ResolveFolder(folder, csidl & CSIDL_FLAG_CREATE, !(csidl & CSIDL_FLAG_DONT_VERIFY), &text);
  if (error == ERROR_FILE_NOT_FOUND) return E_FAIL;
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  if (!CopyToMaxPath(text, path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return S_OK;
}

HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE, PWSTR* path) {
  if (path == nullptr) return E_INVALIDARG;
  *path = nullptr;
  auto same = [&id](const GUID& other) { return std::memcmp(&id, &other, sizeof(GUID)) == 0; };
  Folder folder = Folder::kUnknown;
  if (same(FOLDERID_RoamingAppData)) folder = Folder::kRoamingData;
  if (same(FOLDERID_Documents)) folder = Folder::kDocuments;
  // Both local folders share one path, so files written to one appear in the other.
  if (same(FOLDERID_LocalAppData) || same(FOLDERID_LocalAppDataLow)) folder = Folder::kLocalData;
  if (same(FOLDERID_Profile)) folder = Folder::kProfile;
  if (folder == Folder::kUnknown) return E_INVALIDARG;
  std::string text;
  DWORD error = ResolveFolder(folder, flags & KF_FLAG_CREATE, !(flags & KF_FLAG_DONT_VERIFY), &text);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  std::u16string wide = Utf16FromUtf8(text.data(), text.size());
  // The caller owns this block and releases it with CoTaskMemFree. `*path` is set only once the
  // copy is complete and stays null on every failure.
  auto* copy = static_cast<PWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  *path = copy;
  return S_OK;
}

// malloc may return null for zero bytes, which a caller would take for lack of memory, so at least
// one byte is requested.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void WINAPI CoTaskMemFree(LPVOID memory) { std::free(memory); }

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  if (token == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // Only the current process's own handle value is accepted, and the requested access is ignored.
  if (process != GetCurrentProcess()) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  HANDLE handle = InsertHandle(std::make_shared<ProcessToken>());
  if (handle == nullptr) return FALSE;
  *token = handle;
  return TRUE;
}

BOOL WINAPI GetUserProfileDirectoryW(HANDLE token, LPWSTR folder, LPDWORD size) {
  if (!LookUpHandleAs<ProcessToken>(token)) return FALSE;
  std::string profile;
  if (!ProfileFolderUtf8(&profile)) return Fail<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
  return CopyWithSize(Utf16FromUtf8(profile.data(), profile.size()), folder, size);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return CopyWithLength(std::u16string(u"/"), buffer, size);
}

BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size) { return CopyWithSize(UserName(), buffer, size); }

BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
  std::string name = UserName();
  return CopyWithSize(Utf16FromUtf8(name.data(), name.size()), buffer, size);
}

// Null restores "/tmp". The root matters only while TMPDIR is unset or empty.
void WINAPI Win32PosixTestSetTempRoot(LPCSTR root) {
  TempRootSetting& setting = TempRootState();
  std::lock_guard<std::mutex> lock(setting.mutex);
  setting.root = root == nullptr ? "/tmp" : root;
}
