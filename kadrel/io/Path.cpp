#include "kadrel/io/Path.h"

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

void ToPlatformSeparators(std::vector<char16_t>& units) {
  for (char16_t& unit : units) {
    if (unit == u'\0') break;
    if (unit == kForeignSeparator) unit = kSeparator;
  }
}

std::vector<char16_t> PathBuffer() { return std::vector<char16_t>(kPathBufferUnits + 1, u'\0'); }

}  // namespace

const data::IZKString* ToBackslashes(const data::IZKString* path) {
  CheckNotNull(path);
  int32_t length = path->Length();
  if (length == 0) return path;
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
  std::vector<char16_t> buffer = PathBuffer();
  if (win32::PathCombineW(buffer.data(), first->WideCString(), second->WideCString()) == nullptr) {
    base::ThrowException("PathCombine('%@, %@') failed", first, second);
  }
  ToPlatformSeparators(buffer);
  return data::StringFromWide(buffer.data());
}

const data::IZKString* ParentDirectory(const data::IZKString* path) {
  CheckNotNull(path);
  if (path->Length() == 0) return data::EmptyString();
  std::vector<char16_t> buffer = PathBuffer();
  if (!win32::PathCanonicalizeW(buffer.data(), path->WideCString())) {
    base::ThrowException("PathCanonicalize('%@') failed", path);
  }
  ToPlatformSeparators(buffer);
  win32::PathRemoveBackslashW(buffer.data());
  win32::PathRemoveFileSpecW(buffer.data());
  return data::StringFromWide(buffer.data());
}

const data::IZKString* FullPath(const data::IZKString* path) {
  CheckNotNull(path);
  const char16_t* wide = path->WideCString();
  DWORD size = win32::GetFullPathNameW(wide, 0, nullptr, nullptr);
  std::vector<char16_t> buffer(size + 1, u'\0');
  DWORD length = win32::GetFullPathNameW(wide, size + 1, buffer.data(), nullptr);
  if (length > size) length = size;
  return data::StringFromChars(buffer.data(), static_cast<int32_t>(length));
}

const data::IZKString* FileName(const data::IZKString* path) {
  CheckNotNull(path);
  const char16_t* wide = path->WideCString();
  const char16_t* name = win32::PathFindFileNameW(wide);
  int32_t length = 0;
  while (name[length] != u'\0') ++length;
  if (length > 0 && (name[length - 1] == u'/' || name[length - 1] == u'\\')) --length;
  return data::StringFromChars(name, length);
}

}  // namespace kadrel::io
