/*
 * Puts an exception in place of each system call's own way of reporting failure. A wrapper calls
 * the global function, compares the result with that call's failure value (zero, null,
 * INVALID_HANDLE_VALUE or another marker) and throws with the thread's last error. The leading ::
 * matters, since without it a wrapper would find its own name first. Nothing that could change the
 * last error may be placed between the system call and the reading of it.
 */
#include "kadrel/win32/SystemCalls.h"

#include "kadrel/system/ZKSysError.h"

namespace kadrel::win32 {
namespace {

int32_t LastError() { return static_cast<int32_t>(::GetLastError()); }

// Being noreturn, it can end a function that returns a value, as in FindNextFileW.
[[noreturn]] void Fail(const char* call) { system::ThrowWin32Error(call, LastError()); }

}  // namespace

void CloseHandle(HANDLE handle) {
  if (!::CloseHandle(handle)) Fail("CloseHandle");
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount) {
  LPWSTR* arguments = ::CommandLineToArgvW(commandLine, argumentCount);
  if (arguments == nullptr) Fail("CommandLineToArgvW");
  return arguments;
}

// The flags come first and the security attributes third, unlike in the system call. If the named
// event already exists, the system returns a handle to it, which is not a failure here.
HANDLE CreateEventW(BOOL manualReset, BOOL initialState, LPSECURITY_ATTRIBUTES security, LPCWSTR name) {
  HANDLE event = ::CreateEventW(security, manualReset, initialState, name);
  if (event == nullptr) Fail("CreateEvent");
  return event;
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  HANDLE file = ::CreateFileW(fileName, access, shareMode, security, disposition, flagsAndAttributes, templateFile);
  // CreateFile signals failure with INVALID_HANDLE_VALUE and not with null, so a null test would
  // let the failure through.
  if (file == INVALID_HANDLE_VALUE) system::ThrowWin32ErrorFormat(LastError(), "CreateFile('%S') failed", fileName);
  return file;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  HANDLE find = ::FindFirstFileW(pattern, data);
  // A pattern that matches nothing also ends here, as an exception; only the later FindNextFileW
  // reports the end of a listing by its result.
  if (find == INVALID_HANDLE_VALUE) system::ThrowWin32ErrorFormat(LastError(), "FindFirstFileW('%S') failed", pattern);
  return find;
}

bool FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  if (::FindNextFileW(find, data)) return true;
  if (::GetLastError() == ERROR_NO_MORE_FILES) return false;
  Fail("FindNextFile");
}

void FlushFileBuffers(HANDLE file) {
  if (!::FlushFileBuffers(file)) Fail("FlushFileBuffers");
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  // A buffer that is too small is no failure: the result is then the size needed, terminator
  // included. For a directory of 7 characters, a size of 8 returns 7 and a size of 4 returns 8, so
  // callers compare the result with `size`.
  DWORD result = ::GetCurrentDirectoryW(size, buffer);
  if (result == 0) Fail("GetCurrentDirectory");
  return result;
}

LPWSTR GetEnvironmentStringsW() {
  LPWSTR block = ::GetEnvironmentStringsW();
  if (block == nullptr) Fail("GetEnvironmentStrings");
  return block;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  ::SetLastError(ERROR_SUCCESS);
  DWORD result = ::GetEnvironmentVariableW(name, buffer, size);
  // Zero alone is ambiguous, since an empty value also has length 0. The last error was cleared
  // beforehand because a successful call need not reset it, so a code found now comes from this
  // call, such as that of a variable that is not set.
  if (result == 0 && ::GetLastError() != ERROR_SUCCESS) {
    system::ThrowWin32ErrorFormat(LastError(), "GetEnvironmentVariable('%S') failed", name);
  }
  return result;
}

void GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (!::GetFileAttributesExW(fileName, level, information)) {
    system::ThrowWin32ErrorFormat(LastError(), "GetFileAttributesEx('%S') failed", fileName);
  }
}

int64_t GetFileSizeEx(HANDLE file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size)) Fail("GetFileSizeEx");
  return size.QuadPart;
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  LPWSTR localFilePart = nullptr;
  DWORD result = ::GetFullPathNameW(fileName, size, buffer, filePart != nullptr ? filePart : &localFilePart);
  if (result == 0) system::ThrowWin32ErrorFormat(LastError(), "GetFullPathName('%S') failed", fileName);
  return result;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  // A path that does not fit is cut and the result equals `size`, so here callers detect
  // truncation by equality and not by a larger number.
  DWORD result = ::GetModuleFileNameW(module, buffer, size);
  if (result == 0) Fail("GetModuleFileName");
  return result;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  FARPROC function = ::GetProcAddress(module, name);
  // `name` is printed as text on failure, so pass a real string and not an ordinal.
  if (function == nullptr) system::ThrowWin32ErrorFormat(LastError(), "GetProcAddress('%s') failed", name);
  return function;
}

HANDLE GetStdHandle(DWORD handleNumber) {
  HANDLE handle = ::GetStdHandle(handleNumber);
  if (handle == INVALID_HANDLE_VALUE) {
    system::ThrowWin32ErrorFormat(LastError(), "GetStdHandle(%d) failed", static_cast<int32_t>(handleNumber));
  }
  return handle;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  DWORD result = ::GetTempPathW(size, buffer);
  if (result == 0) Fail("GetTempPath");
  return result;
}

int32_t GetThreadPriority(HANDLE thread) {
  int32_t priority = ::GetThreadPriority(thread);
  // Zero is the normal priority, so failure has a marker value of its own.
  if (priority == THREAD_PRIORITY_ERROR_RETURN) Fail("GetThreadPriority");
  return priority;
}

void GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!::GetUserNameW(buffer, size)) Fail("GetUserName");
}

HMODULE LoadLibraryExW(LPCWSTR fileName, DWORD flags) {
  // The second parameter is reserved and has to be null.
  HMODULE module = ::LoadLibraryExW(fileName, nullptr, flags);
  if (module == nullptr) {
    system::ThrowWin32ErrorFormat(LastError(), "LoadLibraryEx('%S', %x) failed", fileName, flags);
  }
  return module;
}

void LockFileEx(HANDLE file, DWORD flags, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
  // The start of the range is taken from `overlapped`, while UnlockFile below takes it as two
  // arguments; both must describe the same range.
  if (!::LockFileEx(file, flags, 0, bytesLow, bytesHigh, overlapped)) Fail("LockFileEx");
}

DWORD ReadFile(HANDLE file, LPVOID buffer, DWORD count) {
  DWORD read = 0;
  // With no overlapped structure, the read starts at the file pointer and moves it. Reaching the
  // end of a file is a success that returns 0.
  if (!::ReadFile(file, buffer, count, &read, nullptr)) Fail("ReadFile");
  return read;
}

void ResetEvent(HANDLE event) {
  if (!::ResetEvent(event)) Fail("ResetEvent");
}

void SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security) {
  int result = ::SHCreateDirectoryExW(window, path, security);
  // This call returns its error code directly, so that value is thrown and not the last error. A
  // directory that already exists is reported as an error too.
  if (result != 0) system::ThrowWin32ErrorFormat(result, "SHCreateDirectory('%S') failed", path);
}

void SetCurrentDirectoryW(LPCWSTR path) {
  if (!::SetCurrentDirectoryW(path)) {
    system::ThrowWin32ErrorFormat(LastError(), "SetCurrentDirectory('%S') failed", path);
  }
}

void SetEndOfFile(HANDLE file) {
  if (!::SetEndOfFile(file)) Fail("SetEndOfFile");
}

void SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!::SetEnvironmentVariableW(name, value)) {
    system::ThrowWin32ErrorFormat(LastError(), "SetEnvironmentVariable('%S', '%S') failed", name, value);
  }
}

void SetEvent(HANDLE event) {
  if (!::SetEvent(event)) Fail("SetEvent");
}

int64_t SetFilePointerEx(HANDLE file, int64_t distance, DWORD moveMethod) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER position;
  position.QuadPart = 0;
  if (!::SetFilePointerEx(file, move, &position, moveMethod)) Fail("SetFilePointerEx");
  // A distance of 0 from the current position therefore just reads the position.
  return position.QuadPart;
}

void SetThreadPriority(HANDLE thread, int32_t priority) {
  if (!::SetThreadPriority(thread, priority)) Fail("SetThreadPriority");
}

DWORD TlsAlloc() {
  DWORD index = ::TlsAlloc();
  // Index 0 is a valid slot, so only the special marker means failure.
  if (index == TLS_OUT_OF_INDEXES) Fail("TlsAlloc");
  return index;
}

LPVOID TlsGetValue(DWORD index) {
  LPVOID value = ::TlsGetValue(index);
  // Null is a legitimate value, for instance in a slot that was never set. A successful
  // TlsGetValue resets the last error, which makes the code a reliable second test.
  if (value == nullptr && ::GetLastError() != ERROR_SUCCESS) Fail("TlsGetValue");
  return value;
}

void TlsSetValue(DWORD index, LPVOID value) {
  if (!::TlsSetValue(index, value)) Fail("TlsSetValue");
}

void UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
  if (!::UnlockFile(file, offsetLow, offsetHigh, bytesLow, bytesHigh)) Fail("UnlockFile");
}

// Size comes before address, the reverse of the system call; a null address lets the system choose
// the place.
LPVOID VirtualAlloc(SIZE_T size, LPVOID address, DWORD allocationType, DWORD protection) {
  LPVOID memory = ::VirtualAlloc(address, size, allocationType, protection);
  if (memory == nullptr) {
    system::ThrowWin32ErrorFormat(LastError(), "VirtualAlloc(size = %x) failed", static_cast<uint32_t>(size));
  }
  return memory;
}

// When `freeType` is MEM_RELEASE, `size` has to be 0 and `address` the start of the reservation.
void VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  if (!::VirtualFree(address, size, freeType)) Fail("VirtualFree");
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  DWORD result = ::WaitForSingleObject(handle, milliseconds);
  // A timeout is an ordinary result that the caller has to check for; only WAIT_FAILED throws.
  if (result == WAIT_FAILED) Fail("WaitForSingleObject");
  return result;
}

DWORD WriteFile(HANDLE file, LPCVOID buffer, DWORD count) {
  DWORD written = 0;
  if (!::WriteFile(file, buffer, count, &written, nullptr)) Fail("WriteFile");
  return written;
}

}  // namespace kadrel::win32
