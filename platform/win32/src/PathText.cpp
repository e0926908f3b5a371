/*
 * Folds '/' paths as UTF-16 text and hands results to callers in the Windows manner. FoldPath asks
 * IsFoldedPath first and splits and rebuilds only a path that would change, so both must agree on
 * what counts as folded. CurrentFolder alone asks the system, and it returns the folder without
 * folding it.
 */
#include "PathText.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Internal.h"

namespace win32posix {

bool IsFoldedPath(std::u16string_view path) {
  if (path.empty()) return true;
  // Every part between separators must be a name: not empty (but for the leading separator of
  // an absolute path and a trailing one), not "." and not "..".
  const size_t size = path.size();
  size_t start = path.front() == u'/' ? 1 : 0;
  while (start < size) {
    size_t end = path.find(u'/', start);
    if (end == std::u16string_view::npos) end = size;
    const size_t length = end - start;
    if (length == 0) return false;
    if (path[start] == u'.' && (length == 1 || (length == 2 && path[start + 1] == u'.'))) return false;
    start = end + 1;
  }
  return true;
}

std::u16string FoldPath(std::u16string_view path) {
  if (IsFoldedPath(path)) return std::u16string(path);
  const bool absolute = !path.empty() && path.front() == u'/';
  const bool trailing = !path.empty() && path.back() == u'/';
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // With `<=`, a trailing '/' yields one last empty part, which is skipped; `start` then passes
  // the size and ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(u'/', start);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // "a/../../b" drops "a", keeps the second ".." and gives "../b"; "/../b" gives "/b".
      if (!parts.empty() && parts.back() != u"..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // above the start of a relative path: only the caller knows where
      }
      continue;
    }
    parts.push_back(part);
  }
  std::u16string out = absolute ? u"/" : u"";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += u'/';
    out += parts[i];
  }
  if (out.empty()) return path.empty() ? std::u16string() : std::u16string(u".");
  // "a/../" folds to ".", not "./".
  if (trailing && out.back() != u'/' && out != u".") out += u'/';
  return out;
}

DWORD CopyTextOut(const std::u16string& text, DWORD size, LPWSTR buffer) {
  // "abc" needs 4 units: size 4 copies and returns 3, size 3 returns 4.
  if (buffer == nullptr || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(text.size());
}

bool CurrentFolder(std::u16string* folder) {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer was too small; retrying on another error would never end.
    if (errno != ERANGE) return FailWithErrno(false);
    buffer.resize(buffer.size() * 2);
  }
  *folder = Utf16FromUtf8(buffer.data());
  return true;
}

}  // namespace win32posix
