// What the file functions share: a file's status in Windows terms, FILETIME conversions and
// the Windows code for a failed path operation.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>

#include "win32posix/types.h"

namespace win32posix {

struct FileStatus {
  DWORD attributes = 0;
  FILETIME creationTime{};
  FILETIME lastAccessTime{};
  FILETIME lastWriteTime{};
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t links = 0;
  bool isLink = false;
};

// The status of `path` (relative to the folder `folder`, or AT_FDCWD): a symbolic link is
// reported with its target's attributes, times and size plus FILE_ATTRIBUTE_REPARSE_POINT, a
// dangling one with FILE_ATTRIBUTE_REPARSE_POINT alone. False with errno set on failure.
bool StatusAt(int folder, const char* path, FileStatus* status);

// The status of an open descriptor; `path` is its name, for the hidden attribute.
bool StatusOfDescriptor(int descriptor, const std::string& path, FileStatus* status);

// Copies attributes, times and size into any of the Windows records that carry them under these
// names (WIN32_FILE_ATTRIBUTE_DATA, WIN32_FIND_DATAW, BY_HANDLE_FILE_INFORMATION).
template <typename Record>
void CopyStatus(const FileStatus& status, Record* record) {
  record->dwFileAttributes = status.attributes;
  record->ftCreationTime = status.creationTime;
  record->ftLastAccessTime = status.lastAccessTime;
  record->ftLastWriteTime = status.lastWriteTime;
  record->nFileSizeHigh = static_cast<DWORD>(status.size >> 32);
  record->nFileSizeLow = static_cast<DWORD>(status.size);
}

FILETIME FileTimeFromTimespec(const timespec& time);
timespec TimespecFromFileTime(const FILETIME& time);

// The Windows code for `error` from an operation on `path`: a missing name is
// ERROR_FILE_NOT_FOUND when its folder exists, ERROR_PATH_NOT_FOUND when it does not.
DWORD PathErrorFromErrno(int error, const std::string& path);

// Sets the last error for `error` on `path` (as above) and returns `result`.
template <typename T>
T FailOnPath(int error, const std::string& path, T result);

// A wide path as UTF-8; false (with ERROR_INVALID_PARAMETER or ERROR_PATH_NOT_FOUND set) for a
// null or empty one.
bool NarrowPath(LPCWSTR path, std::string* narrow);

}  // namespace win32posix

#include "win32posix/errors.h"

namespace win32posix {
template <typename T>
T FailOnPath(int error, const std::string& path, T result) {
  SetLastError(PathErrorFromErrno(error, path));
  return result;
}
}  // namespace win32posix
