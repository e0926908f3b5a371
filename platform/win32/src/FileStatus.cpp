/*
 * Turns statx results into Windows attributes, times and sizes, and failed path operations into
 * Windows error codes. Both status calls ask statx for the same mask and pass the answer to Fill,
 * which sets every field of the result. The by-path call then adds the link mark itself, because
 * Fill sees one statx record and cannot know that a link led to it. On failure both leave errno
 * for the caller to translate.
 */
#include "FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Internal.h"
#include "win32posix/files.h"

namespace win32posix {
namespace {

// 100-nanosecond intervals from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

// Trailing slashes are cut first, so "/srv/.cache/" is judged by ".cache" and is hidden. "." fails
// the length test and an empty path gives an empty name, so neither is hidden.
bool IsHiddenName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t start = path.rfind('/', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  std::string name = path.substr(start, end - start);
  return name.size() > 1 && name[0] == '.' && name != "..";
}

timespec FromStatx(const statx_timestamp& time) {
  timespec out{};
  out.tv_sec = time.tv_sec;
  out.tv_nsec = time.tv_nsec;
  return out;
}

void Fill(const struct statx& info, bool hidden, FileStatus* status) {
  DWORD attributes = 0;
  mode_t mode = info.stx_mode;
  if (S_ISDIR(mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    // Read-only means that nobody has a write bit: 0444 qualifies, 0464 does not.
    if ((mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (S_ISCHR(mode) || S_ISBLK(mode)) attributes |= FILE_ATTRIBUTE_DEVICE;
  }
  if (S_ISLNK(mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (hidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  status->attributes = attributes;
  // Windows' creation time: the birth time where the file system keeps one.
  status->creationTime =
      FileTimeFromTimespec(FromStatx((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime));
  status->lastAccessTime = FileTimeFromTimespec(FromStatx(info.stx_atime));
  status->lastWriteTime = FileTimeFromTimespec(FromStatx(info.stx_mtime));
  status->size = S_ISDIR(mode) ? 0 : info.stx_size;
  status->device = (static_cast<uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  status->inode = info.stx_ino;
  status->links = info.stx_nlink;
  status->isLink = S_ISLNK(mode);
}

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

bool StatusAt(int folder, const char* path, FileStatus* status) {
  struct statx own {};
  if (statx(folder, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &own) != 0) return false;
  // Taken from the name asked for, so a link called ".x" is hidden whatever its target is called.
  bool hidden = IsHiddenName(path);
  if (!S_ISLNK(own.stx_mode)) {
    Fill(own, hidden, status);
    return true;
  }
  struct statx target {};
  if (statx(folder, path, AT_NO_AUTOMOUNT, kStatxMask, &target) != 0) {
    Fill(own, hidden, status);  // dangling: the link alone
    return true;
  }
  Fill(target, hidden, status);
  // FILE_ATTRIBUTE_NORMAL is valid only alone, so it goes when the link mark is added.
  status->attributes = (status->attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_REPARSE_POINT;
  status->isLink = true;
  return true;
}

bool StatusOfDescriptor(int descriptor, const std::string& path, FileStatus* status) {
  struct statx info {};
  // With AT_EMPTY_PATH the empty name means the descriptor itself, so a file renamed since it was
  // opened is still found.
  if (statx(descriptor, "", AT_EMPTY_PATH, kStatxMask, &info) != 0) return false;
  Fill(info, IsHiddenName(path), status);
  return true;
}

FILETIME FileTimeFromTimespec(const timespec& time) {
  // One second and 250 ns after 1970 gives 10000000 + 2 + the epoch difference; the last 50 ns are
  // lost. Times before 1601 become 0.
  int64_t intervals = static_cast<int64_t>(time.tv_sec) * 10000000LL + time.tv_nsec / 100 + kEpochDifference;
  if (intervals < 0) intervals = 0;
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(intervals));
  out.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(intervals) >> 32);
  return out;
}

timespec TimespecFromFileTime(const FILETIME& time) {
  int64_t intervals =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) - kEpochDifference;
  timespec out{};
  out.tv_sec = intervals / 10000000LL;
  int64_t rest = intervals % 10000000LL;
  // Division rounds toward zero, but tv_nsec must not be negative. One interval before 1970 gives
  // 0 s and rest -1, which becomes -1 s and 999999900 ns.
  if (rest < 0) {
    rest += 10000000LL;
    --out.tv_sec;
  }
  out.tv_nsec = static_cast<long>(rest * 100);
  return out;
}

DWORD PathErrorFromErrno(int error, const std::string& path) {
  if (error != ENOENT) return ErrorFromErrno(error);
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;  // its folder is the current one
  std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  // For a missing "/a/b/c" this asks whether "/a/b" is a folder.
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

bool NarrowPath(LPCWSTR path, std::string* narrow) {
  if (path == nullptr) return Fail<bool>(ERROR_INVALID_PARAMETER, false);
  if (path[0] == 0) return Fail<bool>(ERROR_PATH_NOT_FOUND, false);
  *narrow = Utf8FromUtf16(path);
  return true;
}

}  // namespace win32posix
