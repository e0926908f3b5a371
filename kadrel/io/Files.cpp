/*
 * Answers questions about paths, lists and creates folders, and reads whole files through the
 * win32 wrappers, which turn system failures into exceptions. ListDirectory and ReadFileData hand
 * their system handle to a HandleCloser right after opening it, so a later throw still closes it.
 * A whole-file read goes through open, optional lock, size, buffer, read and check, in that order.
 * The shared state is one atomic hook pointer, consulted between taking the size and reading.
 */
#include "kadrel/io/Files.h"

#include <atomic>

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableData.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/FileOpenFlags.h"
#include "kadrel/io/Path.h"
#include "kadrel/io/Win32FileChannel.h"
#include "kadrel/util/Date.h"
#include "kadrel/win32/ShellFunctions.h"
#include "kadrel/win32/SystemCalls.h"

namespace kadrel::io {
namespace {

// The largest int32_t. The limit also keeps the later cast of the size to DWORD from losing bits.
constexpr int64_t kLargestFile = 2147483647;
// Seconds from 1601-01-01 (file times) to 1970-01-01.
constexpr double kFileTimeEpochSeconds = 11644473600.0;

std::atomic<ReadFileDataHook> g_readFileDataHook{nullptr};

void CheckNotNull(const data::IZKString* path) {
  if (path == nullptr) base::ThrowNullPtr();
}

// The tests stop at the first mismatch, so a short name is not read past its terminator. ".."
// matches, ".git" does not.
bool IsDotEntry(const char16_t* name) {
  return name[0] == u'.' && (name[1] == u'\0' || (name[1] == u'.' && name[2] == u'\0'));
}

// Closes a handle on every path out of a function.
class HandleCloser {
 public:
  // Callers pass the raw ::FindClose or ::CloseHandle, which report failure by return value; a
  // closer that raised inside the destructor would end the process.
  HandleCloser(HANDLE handle, BOOL(WINAPI* close)(HANDLE)) : m_handle(handle), m_close(close) {}
  ~HandleCloser() { m_close(m_handle); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  HANDLE m_handle;
  BOOL(WINAPI* m_close)(HANDLE);
};

}  // namespace

bool FileExists(const data::IZKString* path) {
  CheckNotNull(path);
  return win32::PathFileExistsW(path->WideCString()) != FALSE;
}

bool IsDirectory(const data::IZKString* path) {
  CheckNotNull(path);
  return win32::PathIsDirectoryW(path->WideCString()) != FALSE;
}

data::MutableList* ListDirectory(const data::IZKString* path) { return ListDirectory(path, nullptr); }

data::MutableList* ListDirectory(const data::IZKString* path, std::vector<DWORD>* attributes) {
  CheckNotNull(path);
  if (attributes != nullptr) attributes->clear();
  data::MutableList* names = data::MutableList::New();
  const data::IZKString* pattern = data::StringWithFormat("%@%C*", path, win32posix::kPathSeparator);
  WIN32_FIND_DATAW entry;
  HANDLE find = win32::FindFirstFileW(pattern->WideCString(), &entry);
  HandleCloser closer(find, ::FindClose);
  // FindFirstFileW has already filled in the first entry, so the body runs before the first
  // FindNextFileW. The continue for a dot entry jumps to the loop condition and so still advances.
  do {
    if (IsDotEntry(entry.cFileName)) continue;
    names->Add(const_cast<data::IZKString*>(data::StringFromWide(entry.cFileName)));
    if (attributes != nullptr) attributes->push_back(entry.dwFileAttributes);
  } while (win32::FindNextFileW(find, &entry));
  return names;
}

void CreateDirectories(const data::IZKString* path) {
  CheckNotNull(path);
  // SHCreateDirectoryExW reports an existing folder as an error, hence the early return. It also
  // wants an absolute path, hence FullPath below.
  if (IsDirectory(path)) return;
  win32::SHCreateDirectoryExW(nullptr, FullPath(path)->WideCString(), nullptr);
}

util::Date* ModificationDate(const data::IZKString* path) {
  CheckNotNull(path);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  win32::GetFileAttributesExW(path->WideCString(), GetFileExInfoStandard, &attributes);
  return ModificationDate(attributes);
}

util::Date* ModificationDate(const WIN32_FILE_ATTRIBUTE_DATA& attributes) {
  const FILETIME& time = attributes.ftLastWriteTime;
  // File times count 100 ns ticks, so one unit of the high half is 2^32 / 10^7 = 429.4967296
  // seconds. High 27111902 with low 3577643008 makes 11644473600 seconds, which gives 0, the start
  // of 1970.
  double seconds = time.dwHighDateTime * 429.4967296 + time.dwLowDateTime / 10000000.0 - kFileTimeEpochSeconds;
  return util::Date::FromSeconds(seconds);
}

data::MutableData* ReadFileData(const data::IZKString* path, bool sharedLock) {
  CheckNotNull(path);
  HANDLE file = win32::CreateFileW(path->WideCString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HandleCloser closer(file, ::CloseHandle);
  OVERLAPPED whole = {};
  // Flags 0 ask for a shared lock and wait for it. It is taken before the size is queried, so that
  // the size already belongs to the locked file.
  if (sharedLock) win32::LockFileEx(file, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole);
  int64_t size = win32::GetFileSizeEx(file);
  if (size > kLargestFile) base::ThrowException("File '%@' too large (size=%lld)", path, size);
  data::MutableData* data = data::MutableData::New(size);
  if (ReadFileDataHook hook = g_readFileDataHook.load(std::memory_order_relaxed)) hook(path);
  // An empty file skips the call; 0 bytes read then equals the size 0 and passes the check.
  DWORD read = size > 0 ? win32::ReadFile(file, data->MutableBytes(), static_cast<DWORD>(size)) : 0;
  // A file that shrank while it was read would otherwise come back padded with zeros.
  if (read != static_cast<DWORD>(size)) {
    base::ThrowException("File '%@' changed while read (%u of %lld bytes)", path, read, size);
  }
  if (sharedLock) win32::UnlockFile(file, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
  return data;
}

void SetReadFileDataHookForTesting(ReadFileDataHook hook) { g_readFileDataHook.store(hook); }

Win32FileChannel* OpenFileChannel(const data::IZKString* path, int32_t flags) {
  Win32FileChannel* channel = nullptr;
  Win32FileChannel::Create(&channel, path, flags);
  // Create leaves the caller owning the channel; AutoRelease gives that ownership up to the pool.
  return IZKType::AutoRelease(channel);
}

Win32FileChannel* OpenFileForReading(const data::IZKString* path) { return OpenFileChannel(path, FileOpenFlags::Read); }

}  // namespace kadrel::io
