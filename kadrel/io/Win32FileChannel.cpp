/*
 * Implements a file channel by passing each operation to the win32 wrappers, which raise on
 * failure. Create translates the flags into access, disposition and attributes, opens the file and
 * gives the handle to a new channel. From then on the position is the system's own file pointer,
 * so reads, writes and seeks all move the same one. INVALID_HANDLE_VALUE in m_handle marks a
 * closed channel.
 */
#include "kadrel/io/Win32FileChannel.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/io/FileOpenFlags.h"
#include "kadrel/win32/SystemCalls.h"

namespace kadrel::io {
namespace {

DWORD Disposition(int32_t flags) {
  bool create = (flags & FileOpenFlags::Create) != 0;
  bool truncate = (flags & FileOpenFlags::Truncate) != 0;
  // The order decides when flags are combined: Create with Exclusive and Truncate gives
  // CREATE_NEW. Exclusive without Create has no effect.
  if (create && (flags & FileOpenFlags::Exclusive) != 0) return CREATE_NEW;
  if (create && truncate) return CREATE_ALWAYS;
  if (create) return OPEN_ALWAYS;
  // Win32 accepts TRUNCATE_EXISTING only with write access, so Truncate alone needs the Write flag
  // too.
  if (truncate) return TRUNCATE_EXISTING;
  return OPEN_EXISTING;
}

DWORD Attributes(int32_t flags) {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if ((flags & FileOpenFlags::NoBuffering) != 0) attributes |= FILE_FLAG_NO_BUFFERING;
  if ((flags & FileOpenFlags::WriteThrough) != 0) attributes |= FILE_FLAG_WRITE_THROUGH;
  if ((flags & FileOpenFlags::SequentialScan) != 0) attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
  if ((flags & FileOpenFlags::RandomAccess) != 0) attributes |= FILE_FLAG_RANDOM_ACCESS;
  return attributes;
}

}  // namespace

void Win32FileChannel::Create(Win32FileChannel** out, const data::IZKString* path, int32_t flags) {
  if (out == nullptr || path == nullptr) base::ThrowNullPtr();
  DWORD access = 0;
  if ((flags & FileOpenFlags::Read) != 0) access |= GENERIC_READ;
  if ((flags & FileOpenFlags::Write) != 0) access |= GENERIC_WRITE;
  HANDLE handle =
      win32::CreateFileW(path->WideCString(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         Disposition(flags), Attributes(flags), nullptr);
  // Until the channel exists nothing owns the handle, so a failed allocation must close it here.
  // *out is left unchanged in that case.
  try {
    *out = new Win32FileChannel(flags, handle);
  } catch (...) {
    ::CloseHandle(handle);
    throw;
  }
}

Win32FileChannel::~Win32FileChannel() {
  // The raw call is used because a raising wrapper must not throw out of a destructor.
  if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
}

int32_t Win32FileChannel::Read(void* buffer, int32_t count) {
  return static_cast<int32_t>(win32::ReadFile(m_handle, buffer, static_cast<DWORD>(count)));
}

int32_t Win32FileChannel::Write(const void* buffer, int32_t count) {
  if ((m_flags & FileOpenFlags::Append) != 0) win32::SetFilePointerEx(m_handle, 0, FILE_END);
  return static_cast<int32_t>(win32::WriteFile(m_handle, buffer, static_cast<DWORD>(count)));
}

void Win32FileChannel::Flush() { win32::FlushFileBuffers(m_handle); }

void Win32FileChannel::Close() {
  if (m_handle == INVALID_HANDLE_VALUE) return;
  HANDLE handle = m_handle;
  // Cleared before closing, so that if the wrapper raises, the destructor does not close the same
  // handle value again.
  m_handle = INVALID_HANDLE_VALUE;
  win32::CloseHandle(handle);
}

IZKFileChannel* Win32FileChannel::Seek(int64_t offset, int32_t origin) {
  DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  win32::SetFilePointerEx(m_handle, offset, method);
  return this;
}

// A move by 0 from the current position changes nothing and returns where the pointer is.
int64_t Win32FileChannel::Position() { return win32::SetFilePointerEx(m_handle, 0, FILE_CURRENT); }

int64_t Win32FileChannel::Size() { return win32::GetFileSizeEx(m_handle); }

void Win32FileChannel::SetLength(int64_t length) {
  // SetEndOfFile cuts at the file pointer, which therefore has to move and be put back. At
  // position 10, a length of 4 leaves a 4-byte file with the pointer still at 10, past its end.
  int64_t position = Position();
  Seek(length, 0);
  win32::SetEndOfFile(m_handle);
  Seek(position, 0);
}

}  // namespace kadrel::io
