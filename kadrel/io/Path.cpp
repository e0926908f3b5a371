/*
 * Joins, splits and normalises paths by running the shell's path functions on a temporary buffer
 * and copying the outcome into a new string. Foreign separators are converted around those calls,
 * because the shell functions and the callers should meet one kind only. CombinePath goes through
 * ToBackslashes first and converts the joined text again, while ParentDirectory converts between
 * canonicalising and cutting.
 */
#include "kadrel/io/Path.h"

#include <memory>
#include <vector>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/win32/ShellFunctions.h"
#include "kadrel/win32/SystemCalls.h"

namespace kadrel::io {
namespace {

constexpr char16_t kSeparator = win32posix::kPathSeparator;
// The other platform's separator, which these functions turn into the platform's.
constexpr char16_t kForeignSeparator = kSeparator == u'/' ? u'\\' : u'/';
// The shell's path buffers (260 + 4 units on Windows).
constexpr int kPathBufferUnits = MAX_PATH;

void CheckNotNull(const data::IZKString* path) {
  if (path == nullptr) base::ThrowNullPtr();
}

// Stopping at the terminator matters for PathBuffer, whose units after the text are uninitialised.
void ToPlatformSeparators(char16_t* units, size_t count) {
  for (size_t i = 0; i < count && units[i] != u'\0'; ++i) {
    if (units[i] == kForeignSeparator) units[i] = kSeparator;
  }
}

void ToPlatformSeparators(std::vector<char16_t>& units) { ToPlatformSeparators(units.data(), units.size()); }

// A path buffer for the shell functions, which write a terminated text into it. Only the first
// unit is cleared: zeroing all of it cost more than the path work itself.
class PathBuffer {
 public:
  // The cleared first unit makes an untouched buffer read as the empty string.
  PathBuffer() : m_units(new char16_t[kPathBufferUnits + 1]) { m_units[0] = u'\0'; }
  char16_t* Units() { return m_units.get(); }
  void ToPlatformSeparators() { io::ToPlatformSeparators(m_units.get(), kPathBufferUnits + 1); }

 private:
  std::unique_ptr<char16_t[]> m_units;
};

}  // namespace

const data::IZKString* ToBackslashes(const data::IZKString* path) {
  CheckNotNull(path);
  int32_t length = path->Length();
  // Must come before the next test, which would otherwise ask for the character at index -1.
  if (length == 0) return path;
  // Only the two ends decide. With '/' as the separator, "\a\b" becomes "/a/b", but "a\b" comes
  // back as the same object.
  if (path->CharAt(0) != kForeignSeparator && path->CharAt(length - 1) != kForeignSeparator) return path;
  std::vector<char16_t> units(static_cast<size_t>(length) + 1, u'\0');
  path->GetChars(units.data(), {0, length});
  ToPlatformSeparators(units);
  return data::StringFromChars(units.data(), length);
}

const data::IZKString* CombinePath(const data::IZKString* a, const data::IZKString* b) {
  CheckNotNull(a);
  CheckNotNull(b);
  const data::IZKString* first = ToBackslashes(a);
  const data::IZKString* second = ToBackslashes(b);
  PathBuffer buffer;
  if (win32::PathCombineW(buffer.Units(), first->WideCString(), second->WideCString()) == nullptr) {
    base::ThrowException("PathCombine('%@, %@') failed", first, second);
  }
  // Foreign separators in the middle of either part get past ToBackslashes, so the joined text is
  // converted as a whole.
  buffer.ToPlatformSeparators();
  return data::StringFromWide(buffer.Units());
}

const data::IZKString* ParentDirectory(const data::IZKString* path) {
  CheckNotNull(path);
  if (path->Length() == 0) return data::EmptyString();
  PathBuffer buffer;
  if (!win32::PathCanonicalizeW(buffer.Units(), path->WideCString())) {
    base::ThrowException("PathCanonicalize('%@') failed", path);
  }
  buffer.ToPlatformSeparators();
  // A trailing separator has to go first, or PathRemoveFileSpecW would remove just that and keep
  // the last component. "a/b/" becomes "a/b" and then "a".
  win32::PathRemoveBackslashW(buffer.Units());
  win32::PathRemoveFileSpecW(buffer.Units());
  return data::StringFromWide(buffer.Units());
}

const data::IZKString* FullPath(const data::IZKString* path) {
  CheckNotNull(path);
  const char16_t* wide = path->WideCString();
  // With no buffer, the call returns the units needed including the terminator; the second call
  // returns the length without it. For "/tmp/x" that is 7 and then 6.
  DWORD size = win32::GetFullPathNameW(wide, 0, nullptr, nullptr);
  std::vector<char16_t> buffer(size + 1, u'\0');
  DWORD length = win32::GetFullPathNameW(wide, size + 1, buffer.data(), nullptr);
  // The second call can report a larger need if the current folder changed in between; the clamp
  // keeps the copy inside the buffer.
  if (length > size) length = size;
  return data::StringFromChars(buffer.data(), static_cast<int32_t>(length));
}

const data::IZKString* FileName(const data::IZKString* path) {
  CheckNotNull(path);
  const char16_t* wide = path->WideCString();
  const char16_t* name = win32::PathFindFileNameW(wide);
  int32_t length = 0;
  while (name[length] != u'\0') ++length;
  // PathFindFileNameW keeps a trailing separator, so "a/b/" yields "b/" and is cut to "b" here.
  // The length test keeps an empty name from being indexed at -1.
  if (length > 0 && (name[length - 1] == u'/' || name[length - 1] == u'\\')) --length;
  return data::StringFromChars(name, length);
}

}  // namespace kadrel::io
