// Operations on files and folders by name: attributes, removal, renaming, folders, full and long
// paths, the current folder.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileStatus.h"
#include "Internal.h"
#include "PathText.h"
#include "win32posix/files.h"

namespace win32posix {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Works on the text alone: "a/b/" gives "a", "/b" gives "/", "b" gives "." and a path of slashes
// gives "/".
std::string ParentOf(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Makes a folder's change of entries durable.
void SyncFolder(const std::string& folder) {
  int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the rename has already happened when this runs, so a failure here is not
  // reported.
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

// Returns the Windows code and leaves the last error to SHCreateDirectoryExW. The final folder
// must be new: one that is already there is reported as an error, even though the caller may be
// content with it.
int CreateFolderTree(const std::string& path) {
  if (path.empty() || path[0] != '/') return ERROR_BAD_PATHNAME;  // shell32 wants a full path
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  // Makes the parents from the top down. For "/a//b/c" it tries "/a", skips the second slash of
  // the pair, then tries "/a//b"; the last name is left to the mkdir below, whose result is the
  // one that counts.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    if (folder[slash - 1] == '/') continue;
    // A parent that exists already (or is not a folder) shows in the next step's error.
    mkdir(folder.substr(0, slash).c_str(), 0777);
  }
  if (mkdir(folder.c_str(), 0777) == 0) return ERROR_SUCCESS;
  switch (errno) {
    case EEXIST:
      // Reached although the stat above found nothing: another process made the name in between,
      // or it is a link whose target is missing.
      return IsFolder(folder) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    default:
      return static_cast<int>(ErrorFromErrno(errno));
  }
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  std::string path;
  if (!NarrowPath(fileName, &path)) return INVALID_FILE_ATTRIBUTES;
  FileStatus status;
  if (!StatusAt(AT_FDCWD, path.c_str(), &status)) return FailOnPath(errno, path, INVALID_FILE_ATTRIBUTES);
  return status.attributes;
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID information) {
  if (infoLevel != GetFileExInfoStandard || information == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::string path;
  if (!NarrowPath(fileName, &path)) return FALSE;
  FileStatus status;
  if (!StatusAt(AT_FDCWD, path.c_str(), &status)) return FailOnPath(errno, path, FALSE);
  CopyStatus(status, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
  return TRUE;
}

// Only the read-only bit has an effect; the other attributes are accepted and ignored.
BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) {
  std::string path;
  if (!NarrowPath(fileName, &path)) return FALSE;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FailOnPath(errno, path, FALSE);
  if (S_ISDIR(info.st_mode)) return TRUE;  // Windows ignores read-only on folders
  mode_t mode = info.st_mode & 07777;
  if (fileAttributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(0222);
  } else if ((mode & 0222) == 0) {
    // Clearing read-only gives write permission back to the owner alone, so 0444 becomes 0644. A
    // mode with some write bit already set is left as it is.
    mode |= S_IWUSR;
  }
  // chmod is skipped when nothing changes, so a caller who does not own the file still succeeds in
  // that case.
  if (mode != (info.st_mode & 07777) && chmod(path.c_str(), mode) != 0) return FailOnPath(errno, path, FALSE);
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName) {
  std::string path;
  if (!NarrowPath(fileName, &path)) return FALSE;
  // Removes the name at once, and a link rather than its target. Handles already open on the file
  // keep working until they are closed.
  if (unlink(path.c_str()) != 0) return FailOnPath(errno, path, FALSE);
  return TRUE;
}

BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  std::string from;
  std::string to;
  if (!NarrowPath(existingFileName, &from) || !NarrowPath(newFileName, &to)) return FALSE;
  int result;
  if (flags & MOVEFILE_REPLACE_EXISTING) {
    // rename replaces an existing target in one step, so other processes see either the old file
    // or the new one.
    result = rename(from.c_str(), to.c_str());
  } else {
    // The kernel refuses an existing target with EEXIST as part of the rename itself.
    result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: check, then rename.
      struct stat info {};
      // lstat rather than stat, so that a dangling link at the new name also counts as existing.
      if (lstat(to.c_str(), &info) == 0) return Fail<BOOL>(ERROR_ALREADY_EXISTS, FALSE);
      result = rename(from.c_str(), to.c_str());
    }
  }
  if (result != 0) {
    int error = errno;
    if (error == EEXIST) return Fail<BOOL>(ERROR_ALREADY_EXISTS, FALSE);
    struct stat info {};
    // ENOENT can concern either name. If the source is still there, the folder of the new name is
    // what is missing; otherwise the source is, and FailOnPath chooses its code.
    if (error == ENOENT && lstat(from.c_str(), &info) == 0) return Fail<BOOL>(ERROR_PATH_NOT_FOUND, FALSE);
    return FailOnPath(error, from, FALSE);
  }
  if (flags & MOVEFILE_WRITE_THROUGH) SyncFolder(ParentOf(to));
  return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  std::string path;
  if (!NarrowPath(pathName, &path)) return FALSE;
  // Makes one level only, unlike SHCreateDirectoryExW. The umask reduces the 0777.
  if (mkdir(path.c_str(), 0777) != 0) {
    if (errno == ENOENT) return Fail<BOOL>(ERROR_PATH_NOT_FOUND, FALSE);  // a parent is missing
    return FailWithErrno<BOOL>(FALSE);
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName) {
  std::string path;
  if (!NarrowPath(pathName, &path)) return FALSE;
  if (rmdir(path.c_str()) == 0) return TRUE;
  // Saved because the lstat and IsFolder calls below may overwrite errno.
  int error = errno;
  struct stat own {};
  if (error == ENOTDIR && lstat(path.c_str(), &own) == 0) {
    // A link to a folder is removed as Windows removes a folder link; a file is not a folder.
    if (S_ISLNK(own.st_mode) && IsFolder(path)) {
      if (unlink(path.c_str()) == 0) return TRUE;
      return FailWithErrno<BOOL>(FALSE);
    }
    return Fail<BOOL>(ERROR_DIRECTORY, FALSE);
  }
  // POSIX allows either code for a folder that still has entries.
  if (error == EEXIST || error == ENOTEMPTY) return Fail<BOOL>(ERROR_DIR_NOT_EMPTY, FALSE);
  return FailOnPath(error, path, FALSE);
}

int WINAPI SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
  // An empty path also ends as ERROR_BAD_PATHNAME, from the first test in CreateFolderTree. The
  // code is both returned and set as the last error.
  int result = path == nullptr ? ERROR_BAD_PATHNAME : CreateFolderTree(Utf8FromUtf16(path));
  SetLastError(static_cast<DWORD>(result));
  return result;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  if (fileName == nullptr) return Fail<DWORD>(ERROR_INVALID_PARAMETER, 0);
  if (fileName[0] == 0) return Fail<DWORD>(ERROR_INVALID_NAME, 0);
  std::u16string path(fileName);
  // A relative name is put behind the current folder: "b.txt" in "/srv" becomes "/srv/b.txt". The
  // file itself is not looked up here and need not exist.
  if (path[0] != u'/') {
    std::u16string folder;
    if (!CurrentFolder(&folder)) return 0;
    path = folder + u'/' + path;
  }
  std::u16string full = FoldPath(path);
  DWORD result = CopyTextOut(full, bufferLength, buffer);
  // A result equal to the text's length means that it was copied; only then may filePart point
  // into the buffer. For "/tmp/a.txt" the last slash is at 4, so it points to buffer + 5. A path
  // ending in a slash has no file part.
  if (result == full.size() && filePart != nullptr) {
    *filePart = full.back() == u'/' ? nullptr : buffer + full.rfind(u'/') + 1;
  }
  return result;
}

DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  std::string path;
  if (!NarrowPath(shortPath, &path)) return 0;
  struct stat info {};
  // Only checks that the name exists; the text goes back as it was given. A dangling link passes.
  if (lstat(path.c_str(), &info) != 0) return FailOnPath(errno, path, static_cast<DWORD>(0));
  std::u16string text(shortPath);  // copied first: the two buffers may be one
  return CopyTextOut(text, bufferLength, longPath);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  std::u16string folder;
  if (!CurrentFolder(&folder)) return 0;
  return CopyTextOut(folder, bufferLength, buffer);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR pathName) {
  std::string path;
  if (!NarrowPath(pathName, &path)) return FALSE;
  // The current folder belongs to the whole process, so this changes how relative paths resolve on
  // every thread.
  if (chdir(path.c_str()) == 0) return TRUE;
  int error = errno;
  struct stat info {};
  // ENOTDIR has two causes. If stat succeeds, the path itself names something other than a folder;
  // if stat fails too, a name in the middle is not a folder and FailOnPath picks the code.
  if (error == ENOTDIR && stat(path.c_str(), &info) == 0) return Fail<BOOL>(ERROR_DIRECTORY, FALSE);
  return FailOnPath(error, path, FALSE);
}
