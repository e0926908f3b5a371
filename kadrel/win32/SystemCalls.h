// Thin wrappers around Win32 calls: each makes one system call with the same arguments and
// returns its result, and turns a failure into the system-error family (`ZKSysError` and its
// subclasses) with a message naming the call or its argument, the error code and the system's
// text for it. Callers do not test the results of wrapped calls. Any thread may call them.
#pragma once

#include <cstdint>

#include "win32posix/win32.h"

namespace kadrel::win32 {

void CloseHandle(HANDLE handle);
// The block is the system's: give it back with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount);
HANDLE CreateEventW(BOOL manualReset, BOOL initialState, LPSECURITY_ATTRIBUTES security, LPCWSTR name);
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// False at the end of the listing (ERROR_NO_MORE_FILES), without raising.
bool FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
void FlushFileBuffers(HANDLE file);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
// Free with FreeEnvironmentStringsW.
LPWSTR GetEnvironmentStringsW();
// 0 with no error (an empty value, or a size query) is returned as 0.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
void GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information);
int64_t GetFileSizeEx(HANDLE file);
// A null `filePart` is replaced by a local one.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// A null handle (no such standard handle) is returned as null.
HANDLE GetStdHandle(DWORD handleNumber);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
int32_t GetThreadPriority(HANDLE thread);
void GetUserNameW(LPWSTR buffer, LPDWORD size);
HMODULE LoadLibraryExW(LPCWSTR fileName, DWORD flags);
void LockFileEx(HANDLE file, DWORD flags, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped);
// Returns the bytes read.
DWORD ReadFile(HANDLE file, LPVOID buffer, DWORD count);
void ResetEvent(HANDLE event);
void SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security);
void SetCurrentDirectoryW(LPCWSTR path);
void SetEndOfFile(HANDLE file);
void SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
void SetEvent(HANDLE event);
// Returns the new position.
int64_t SetFilePointerEx(HANDLE file, int64_t distance, DWORD moveMethod);
void SetThreadPriority(HANDLE thread, int32_t priority);
DWORD TlsAlloc();
LPVOID TlsGetValue(DWORD index);
void TlsSetValue(DWORD index, LPVOID value);
void UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
LPVOID VirtualAlloc(SIZE_T size, LPVOID address, DWORD allocationType, DWORD protection);
void VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Returns the wait result (WAIT_OBJECT_0 or WAIT_TIMEOUT).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Returns the bytes written.
DWORD WriteFile(HANDLE file, LPCVOID buffer, DWORD count);

}  // namespace kadrel::win32
