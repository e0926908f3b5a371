// Folder listings: FindFirstFileW, FindNextFileW, FindClose.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "FileStatus.h"
#include "Handles.h"
#include "Internal.h"
#include "win32posix/files.h"
#include "win32posix/handles.h"

namespace win32posix {
namespace {

// '*' any run of units, '?' one unit, everything else itself.
bool MatchesWildcards(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::u16string_view::npos;
  size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::u16string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// Windows lets a final ".*" match names without a dot too, so "*.*" lists everything.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  if (MatchesWildcards(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
         MatchesWildcards(pattern.substr(0, pattern.size() - 2), name);
}

// The name's room past its terminator is left as it was: clearing all of the 8 KB record for
// every entry of a listing cost more than the listing itself.
void FillFindData(const std::u16string& name, const FileStatus& status, LPWIN32_FIND_DATAW data) {
  std::memset(data, 0, offsetof(WIN32_FIND_DATAW, cFileName));
  CopyStatus(status, data);
  data->dwReserved0 = status.isLink ? IO_REPARSE_TAG_SYMLINK : 0;
  size_t length = name.size() < MAX_PATH - 1 ? name.size() : MAX_PATH - 1;
  std::memcpy(data->cFileName, name.data(), length * sizeof(WCHAR));
  data->cFileName[length] = 0;
  std::memset(data->cAlternateFileName, 0, sizeof data->cAlternateFileName);
}

// One listing in progress. Windows lets one thread at a time use a find handle; the mutex keeps
// a misuse from corrupting the folder stream.
class FindObject : public KernelObject {
 public:
  // A listing of `folder` (owned) for `pattern`; null folder: a single entry, already given.
  FindObject(DIR* folder, std::u16string pattern) : folder_(folder), pattern_(std::move(pattern)) {}
  ~FindObject() override {
    if (folder_ != nullptr) closedir(folder_);
  }

  // The next matching entry; false at the end of the listing.
  bool Next(LPWIN32_FIND_DATAW data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folder_ == nullptr) return false;
    // "." and ".." first, as Windows lists them.
    while (dotsGiven_ < 2) {
      const char* name = dotsGiven_++ == 0 ? "." : "..";
      if (Give(name, data)) return true;
    }
    while (dirent* entry = readdir(folder_)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (Give(entry->d_name, data)) return true;
    }
    return false;
  }

 private:
  bool Give(const char* name, LPWIN32_FIND_DATAW data) {
    std::u16string wide = Utf16FromUtf8(name);
    if (!Matches(pattern_, wide)) return false;
    FileStatus status;
    if (!StatusAt(dirfd(folder_), name, &status)) return false;  // removed since it was listed
    FillFindData(wide, status, data);
    return true;
  }

  std::mutex mutex_;
  DIR* folder_;
  const std::u16string pattern_;
  int dotsGiven_ = 0;
};

DWORD FolderOpenError(int error, const std::string& folder) {
  struct stat info {};
  if (error == ENOTDIR && stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return ERROR_DIRECTORY;
  if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return ErrorFromErrno(error);
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData) {
  if (findFileData == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  std::string path;
  if (!NarrowPath(fileName, &path)) return INVALID_HANDLE_VALUE;
  std::u16string wide(fileName);
  size_t slash = wide.rfind(u'/');
  std::u16string pattern = slash == std::u16string::npos ? wide : wide.substr(slash + 1);
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

  if (pattern.find_first_of(u"*?") == std::u16string::npos) {
    // No wildcards: the one entry of that name.
    FileStatus status;
    if (!StatusAt(AT_FDCWD, path.c_str(), &status)) return FailOnPath(errno, path, INVALID_HANDLE_VALUE);
    HANDLE handle = InsertHandle(std::make_shared<FindObject>(nullptr, pattern));
    if (handle == nullptr) return INVALID_HANDLE_VALUE;
    FillFindData(pattern, status, findFileData);
    return handle;
  }

  std::string folder = slash == std::u16string::npos ? std::string(".")
                       : slash == 0                  ? std::string("/")
                                                     : Utf8FromUtf16(wide.data(), slash);
  int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return Fail(FolderOpenError(errno, folder), INVALID_HANDLE_VALUE);
  DIR* stream = fdopendir(descriptor);
  if (stream == nullptr) {
    int error = errno;
    close(descriptor);
    return Fail(ErrorFromErrno(error), INVALID_HANDLE_VALUE);
  }
  auto find = std::make_shared<FindObject>(stream, pattern);
  if (!find->Next(findFileData)) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  HANDLE handle = InsertHandle(std::move(find));
  return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData) {
  std::shared_ptr<FindObject> find = LookUpHandleAs<FindObject>(findFile);
  if (!find) return FALSE;
  if (findFileData == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (!find->Next(findFileData)) return Fail<BOOL>(ERROR_NO_MORE_FILES, FALSE);
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE findFile) {
  if (!LookUpHandleAs<FindObject>(findFile)) return FALSE;
  return CloseHandle(findFile);
}
