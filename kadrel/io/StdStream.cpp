/*
 * Reads and writes a standard handle by calling Win32 directly and raising the last error on
 * failure. Read, Write and Close each start from Handle(), so the object stores just the handle's
 * number and follows a handle that is replaced while the process runs.
 */
#include "kadrel/io/StdStream.h"

#include "kadrel/impl/Immortal.h"
#include "kadrel/system/ZKSysError.h"
#include "win32posix/win32.h"

namespace kadrel::io {

StdStream* StdStream::StdErr() {
  static impl::Immortal<StdStream> instance(kStdError);
  return instance.Get();
}

HANDLE StdStream::Handle() const {
  HANDLE handle = GetStdHandle(static_cast<DWORD>(m_standardHandle));
  // Failure and absence differ: INVALID_HANDLE_VALUE raises, whereas null is returned for the
  // callers to test.
  if (handle == INVALID_HANDLE_VALUE)  // NOLINT(performance-no-int-to-ptr): the platform's constant
    system::ThrowWin32ErrorFormat(static_cast<int32_t>(GetLastError()), "GetStdHandle(%d) failed", m_standardHandle);
  return handle;
}

int32_t StdStream::Read(void* buffer, int32_t count) {
  HANDLE handle = Handle();
  // A negative count must stop here, since the cast to DWORD would turn -1 into 4294967295.
  if (handle == nullptr || count <= 0) return 0;
  DWORD read = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(count), &read, nullptr))
    system::ThrowWin32Error("ReadFile", static_cast<int32_t>(GetLastError()));
  return static_cast<int32_t>(read);
}

int32_t StdStream::Write(const void* buffer, int32_t count) {
  HANDLE handle = Handle();
  if (handle == nullptr || count <= 0) return 0;
  LARGE_INTEGER zero{};
  // A redirected standard error is written at its end, whoever else writes to the file.
  if (!SetFilePointerEx(handle, zero, nullptr, FILE_END))
    system::ThrowWin32Error("SetFilePointerEx", static_cast<int32_t>(GetLastError()));
  DWORD written = 0;
  if (!WriteFile(handle, buffer, static_cast<DWORD>(count), &written, nullptr))
    system::ThrowWin32Error("WriteFile", static_cast<int32_t>(GetLastError()));
  return static_cast<int32_t>(written);
}

void StdStream::Close() {
  HANDLE handle = Handle();
  // Closing without a standard handle does nothing.
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace kadrel::io
