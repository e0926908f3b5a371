/*
 * Answers questions about the running process by calling Win32 and turning the UTF-16 results into
 * library strings. GetEnv, CurrentDirectory and TempDirectory ask for the needed size first,
 * allocate that much, fetch the text and cap the reported length to stay inside the buffer.
 * HomeDirectory builds on GetEnv, GetTempDirectory on TempDirectory. The command line is parsed
 * once and kept, while variables and folders are read anew at each call, so changes made by SetEnv
 * or SetCurrentDirectory show up in later reads.
 */
#include "kadrel/system/WinEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kadrel/base/Throw.h"
#include "kadrel/data/DataWrapper.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Path.h"
#include "kadrel/system/ZKSysError.h"
#include "kadrel/thread/ZKSynchronized.h"
#include "kadrel/util/IZKEncoding.h"
#include "kadrel/win32/LocalAllocator.h"
#include "kadrel/win32/ShellFunctions.h"
#include "kadrel/win32/SystemCalls.h"

namespace kadrel::system {
namespace {

constexpr int kUserNameUnits = 257;
constexpr int kCsidlAppData = 26;

// The count decides where the text ends, not a terminator, so a slice of a larger block can be
// passed.
const data::IZKString* FromUnits(const char16_t* units, DWORD count) {
  return data::StringFromChars(units, static_cast<int32_t>(count));
}

// The format needs two %@ places, filled with path and mode in that order. freopen closes the
// stream's old file even when opening the new one fails, so after the exception the old stream is
// gone.
FILE* Reopen(const data::IZKString* path, const data::IZKString* mode, FILE* stream, const char* format) {
  if (path == nullptr || mode == nullptr) base::ThrowNullPtr();
  FILE* reopened = std::freopen(path->UTF8String(), mode->UTF8String(), stream);
  if (reopened == nullptr) ThrowPosixErrorFormat(errno, format, path, mode);
  return reopened;
}

}  // namespace

WinEnvironment* WinEnvironment::Instance() {
  static impl::Immortal<WinEnvironment> instance;
  return instance.Get();
}

uint32_t WinEnvironment::ProcessId() const { return ::GetCurrentProcessId(); }

FILE* WinEnvironment::ReopenStdin(const data::IZKString* path, const data::IZKString* mode) {
  return Reopen(path, mode, stdin, "_wfreopen('%@', '%@', stdin) failed");
}

FILE* WinEnvironment::ReopenStdout(const data::IZKString* path, const data::IZKString* mode) {
  return Reopen(path, mode, stdout, "_wfreopen('%@', '%@', stdout) failed");
}

FILE* WinEnvironment::ReopenStderr(const data::IZKString* path, const data::IZKString* mode) {
  return Reopen(path, mode, stderr, "_wfreopen('%@', '%@', stderr) failed");
}

const data::IZKList* WinEnvironment::Arguments() {
  thread::ZKSynchronized lock(this);
  // The field is set last, so an exception while the list is being filled leaves it null and the
  // next call parses again.
  if (m_arguments == nullptr) {
    int count = 0;
    LPWSTR* arguments = win32::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Given back with LocalFree when the caller's pool drains, also when a step below throws.
    data::DataWrapper::New(arguments, static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(LPWSTR)),
                           win32::LocalAllocator::Instance());
    data::MutableList* list = data::MutableList::New(count);
    for (int i = 0; i < count; ++i) list->Add(const_cast<data::IZKString*>(data::StringFromWide(arguments[i])));
    m_arguments = static_cast<const data::IZKList*>(list->Clone());
  }
  return m_arguments;
}

const data::IZKString* WinEnvironment::ModuleFileName() const {
  std::vector<char16_t> buffer(MAX_PATH);
  DWORD length = win32::GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
  return FromUnits(buffer.data(), length);
}

const data::IZKString* WinEnvironment::GetEnv(const data::IZKString* name, const data::IZKString* defaultValue) {
  if (name == nullptr) base::ThrowNullPtr();
  thread::ZKSynchronized lock(this);
  const char16_t* wideName = name->WideCString();
  // Without a buffer the call returns the size including the terminator: the value abc gives 4
  // here and 3 from the second call. The last error must be read straight after a zero result,
  // before another call can replace it.
  DWORD size = ::GetEnvironmentVariableW(wideName, nullptr, 0);
  if (size == 0) {
    DWORD error = ::GetLastError();
    // An unset variable hands back the caller's default as it is, null included.
    if (error == ERROR_ENVVAR_NOT_FOUND) return defaultValue;
    if (error == ERROR_MORE_DATA) return data::EmptyString();
    ThrowWin32ErrorFormat(static_cast<int32_t>(error), "GetEnvironmentVariable('%@') failed", name);
  }
  std::vector<char16_t> buffer(size);
  DWORD length = win32::GetEnvironmentVariableW(wideName, buffer.data(), size);
  // The variable may have grown between the two calls; the value then ends at the buffer.
  if (length >= size) length = size - 1;
  return FromUnits(buffer.data(), length);
}

void WinEnvironment::SetEnv(const data::IZKString* name, const data::IZKString* value) {
  if (name == nullptr) base::ThrowNullPtr();
  thread::ZKSynchronized lock(this);
  // A null value is passed on as null, which tells Win32 to delete the variable.
  win32::SetEnvironmentVariableW(name->WideCString(), value != nullptr ? value->WideCString() : nullptr);
}

data::IZKMutableMap* WinEnvironment::EnvironmentMap() {
  thread::ZKSynchronized lock(this);
  data::MutableMap* map = data::MutableMap::New();
  LPWSTR block = win32::GetEnvironmentStringsW();
  try {
    // The block is a run of zero-terminated entries closed by an empty one. Each entry is split at
    // its first equals sign: in B=x=y that is offset 1, so the key is B and the value has 5 - 1 -
    // 1 = 3 units, x=y.
    for (const char16_t* entry = block; *entry != u'\0';) {
      const char16_t* end = entry;
      const char16_t* equals = nullptr;
      for (; *end != u'\0'; ++end) {
        if (equals == nullptr && *end == u'=') equals = end;
      }
      // Entries without '=' or starting with it (Windows' per-drive folders) are not variables.
      if (equals != nullptr && equals != entry) {
        const data::IZKString* key = FromUnits(entry, static_cast<DWORD>(equals - entry));
        const data::IZKString* value = FromUnits(equals + 1, static_cast<DWORD>(end - equals - 1));
        // When a key occurs twice, the first entry wins.
        map->AddIfAbsent(const_cast<data::IZKString*>(key), const_cast<data::IZKString*>(value));
      }
      entry = end + 1;
    }
  } catch (...) {
    ::FreeEnvironmentStringsW(block);
    throw;
  }
  ::FreeEnvironmentStringsW(block);
  return map;
}

const data::IZKString* WinEnvironment::CurrentDirectory() {
  thread::ZKSynchronized lock(this);
  // This size counts the terminator and the second result does not: C:\Work gives 8, then 7. The
  // lock keeps SetCurrentDirectory on this object from changing the folder between the two calls.
  DWORD size = win32::GetCurrentDirectoryW(0, nullptr);
  std::vector<char16_t> buffer(size);
  DWORD length = win32::GetCurrentDirectoryW(size, buffer.data());
  if (length >= size) length = size - 1;
  return FromUnits(buffer.data(), length);
}

void WinEnvironment::SetCurrentDirectory(const data::IZKString* path) {
  if (path == nullptr) base::ThrowNullPtr();
  thread::ZKSynchronized lock(this);
  win32::SetCurrentDirectoryW(path->WideCString());
}

const data::IZKString* WinEnvironment::TempDirectory() const {
  DWORD size = win32::GetTempPathW(0, nullptr);
  std::vector<char16_t> buffer(size + 1);
  DWORD length = win32::GetTempPathW(size + 1, buffer.data());
  if (length > size) length = size;
  return FromUnits(buffer.data(), length);
}

const data::IZKString* WinEnvironment::NullDevice() const {
  static const data::IZKString* device =
      impl::ZKLiteralCache::Add(win32posix::kNullDeviceA, static_cast<int32_t>(std::strlen(win32posix::kNullDeviceA)));
  return device;
}

const data::IZKString* WinEnvironment::UserName() const {
  char16_t buffer[kUserNameUnits] = {};
  DWORD size = kUserNameUnits;
  win32::GetUserNameW(buffer, &size);
  return data::StringFromWide(buffer);
}

const data::IZKString* WinEnvironment::HomeDirectory() {
  // The null default tells an unset variable from a set one. Without USERPROFILE the result is the
  // null device, which is not a folder.
  const data::IZKString* home = GetEnv(KADREL_LITERAL("USERPROFILE"), nullptr);
  return home != nullptr ? home : NullDevice();
}

const data::IZKString* WinEnvironment::GetAppDataDirectory(const data::IZKString* subPath) const {
  // SHGetSpecialFolderPathW takes no buffer size and expects room for MAX_PATH units. The FALSE
  // below means that a missing folder is not created.
  std::vector<char16_t> buffer(MAX_PATH);
  if (!win32::SHGetSpecialFolderPathW(buffer.data(), kCsidlAppData, FALSE)) {
    base::ThrowException("GetAppDataDirectory() failed");
  }
  const data::IZKString* folder = data::StringFromWide(buffer.data());
  return subPath != nullptr ? io::CombinePath(folder, subPath) : folder;
}

const data::IZKString* WinEnvironment::GetTempDirectory(const data::IZKString* subPath) const {
  const data::IZKString* folder = TempDirectory();
  return subPath != nullptr ? io::CombinePath(folder, subPath) : folder;
}

const data::IZKString* PlatformName() { return KADREL_LITERAL("win32"); }
const data::IZKString* MacPlatformName() { return KADREL_LITERAL("macosx"); }

}  // namespace kadrel::system
