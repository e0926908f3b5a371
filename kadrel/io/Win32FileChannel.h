// A file channel over a Win32 file handle. Destroying the channel closes the handle. Failures
// are the system errors of the Win32 wrappers ("CreateFile('%S') failed", "ReadFile", ...).
#pragma once

#include "kadrel/io/IZKFileChannel.h"
#include "win32posix/win32.h"

namespace kadrel::data {
class IZKString;
}

namespace kadrel::io {

class Win32FileChannel final : public IZKFileChannel {
 public:
  // Opens `path` with the FileOpenFlags; the channel is owned by the caller.
  static void Create(Win32FileChannel** out, const data::IZKString* path, int32_t flags);

  int32_t Read(void* buffer, int32_t count) override;
  // With Append, the pointer first moves to the end.
  int32_t Write(const void* buffer, int32_t count) override;
  void Flush() override;
  // Closes the handle once; later calls do nothing.
  void Close() override;
  HANDLE Handle() const override { return m_handle; }
  IZKFileChannel* Seek(int64_t offset, int32_t origin) override;
  int64_t Position() override;
  int64_t Size() override;
  void SetLength(int64_t length) override;

 private:
  Win32FileChannel(int32_t flags, HANDLE handle) : m_flags(flags), m_handle(handle) {}
  ~Win32FileChannel() override;

  int32_t m_flags;
  HANDLE m_handle;
};

}  // namespace kadrel::io
