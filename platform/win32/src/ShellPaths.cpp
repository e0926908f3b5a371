// The shell path functions (shlwapi) on '/' paths.
#include <sys/stat.h>

#include <cstring>

#include "Internal.h"
#include "PathText.h"
#include "win32posix/files.h"
#include "win32posix/paths.h"

namespace win32posix {
namespace {

size_t Length(LPCWSTR text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Writes `text` into a MAX_PATH buffer; an empty text and false when it does not fit.
bool PutPath(const std::u16string& text, LPWSTR destination) {
  if (text.size() + 1 > MAX_PATH) {
    destination[0] = 0;
    return false;
  }
  std::memcpy(destination, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

bool StatFollowingLinks(LPCWSTR path, struct stat* info) {
  if (path == nullptr || path[0] == 0) return false;
  return stat(Utf8FromUtf16(path).c_str(), info) == 0;
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

LPWSTR WINAPI PathCombineW(LPWSTR destination, LPCWSTR directory, LPCWSTR file) {
  if (destination == nullptr) return Fail<LPWSTR>(ERROR_INVALID_PARAMETER, nullptr);
  if (directory == nullptr && file == nullptr) {
    destination[0] = 0;
    return Fail<LPWSTR>(ERROR_INVALID_PARAMETER, nullptr);
  }
  std::u16string_view folder = directory == nullptr ? std::u16string_view() : std::u16string_view(directory);
  std::u16string_view name = file == nullptr ? std::u16string_view() : std::u16string_view(file);
  std::u16string joined;
  if (!name.empty() && name[0] == u'/') {
    joined = name;  // an absolute file name stands alone
  } else if (folder.empty()) {
    joined = name;
  } else if (name.empty()) {
    joined = folder;
  } else {
    joined.reserve(folder.size() + 1 + name.size());
    joined.append(folder);
    if (folder.back() != u'/') joined += u'/';
    joined.append(name);
  }
  // Joining names to a folder seldom leaves anything to fold.
  if (!IsFoldedPath(joined)) joined = FoldPath(joined);
  if (!PutPath(joined, destination)) return Fail<LPWSTR>(ERROR_FILENAME_EXCED_RANGE, nullptr);
  return destination;
}

BOOL WINAPI PathCanonicalizeW(LPWSTR destination, LPCWSTR path) {
  if (destination == nullptr || path == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (Length(path) + 1 > MAX_PATH) {
    destination[0] = 0;
    return Fail<BOOL>(ERROR_FILENAME_EXCED_RANGE, FALSE);
  }
  if (!PutPath(FoldPath(path), destination)) return Fail<BOOL>(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return TRUE;
}

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
  struct stat info {};
  return StatFollowingLinks(path, &info) ? TRUE : FALSE;
}

BOOL WINAPI PathIsDirectoryW(LPCWSTR path) {
  struct stat info {};
  return StatFollowingLinks(path, &info) && S_ISDIR(info.st_mode) ? static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY) : FALSE;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR path) {
  if (path == nullptr) return nullptr;
  // The last component starts after the last '/' that something other than '/' follows.
  LPCWSTR name = path;
  for (LPCWSTR at = path; *at != 0; ++at) {
    if (*at == u'/' && at[1] != 0 && at[1] != u'/') name = at + 1;
  }
  return const_cast<LPWSTR>(name);
}

LPWSTR WINAPI PathRemoveBackslashW(LPWSTR path) {
  if (path == nullptr) return nullptr;
  size_t length = Length(path);
  if (length == 0) return path;
  if (length > 1 && path[length - 1] == u'/') {
    path[length - 1] = 0;
    return path + length - 1;
  }
  return path + length - 1;
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR path) {
  if (path == nullptr) return FALSE;
  size_t length = Length(path);
  size_t slash = std::u16string_view(path, length).rfind(u'/');
  if (slash == std::u16string_view::npos) {
    // A bare name: nothing of a folder is left.
    if (length == 0) return FALSE;
    path[0] = 0;
    return TRUE;
  }
  if (slash == 0) {
    // "/name" keeps the root; "/" itself has nothing to remove.
    if (length == 1) return FALSE;
    path[1] = 0;
    return TRUE;
  }
  path[slash] = 0;
  return TRUE;
}

BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more) {
  if (path == nullptr || more == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  while (*more == u'/') ++more;
  std::u16string folder(path);
  // With an empty folder the result stays relative, as Windows leaves "b" for ("", "b").
  return PathCombineW(path, folder.c_str(), more) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI PathIsRelativeW(LPCWSTR path) {
  if (path == nullptr) return TRUE;
  return path[0] == u'/' ? FALSE : TRUE;
}
