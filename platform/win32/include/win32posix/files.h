// Files, folders, listings, full paths, the current folder and the standard handles.
//
// Paths are POSIX paths with '/' as separator; names are case-sensitive. Every descriptor the
// layer opens is close-on-exec, so a started process inherits none of them. Share modes are
// recorded but not enforced (POSIX cannot refuse another opener). Locks are open-file-description
// locks: they belong to the open file (shared by duplicated handles), not to the process, and are
// advisory: a read or write of a region another handle has locked is not refused.
#pragma once

#include "win32posix/types.h"

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define DELETE 0x00010000u

// Share modes (recorded, not enforced).
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attributes. A name starting with '.' is hidden; a file nobody may write is read-only.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Flags of CreateFileW. FILE_FLAG_NO_BUFFERING is accepted and ignored (no alignment rules);
// FILE_FLAG_OPEN_REPARSE_POINT opens a final symbolic link itself instead of its target (such a
// handle answers queries but cannot be read or written).
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

// The reparse tag of a symbolic link (WIN32_FIND_DATAW.dwReserved0).
#define IO_REPARSE_TAG_SYMLINK 0xA000000Cu

WIN32POSIX_API HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                         LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                                         DWORD flagsAndAttributes, HANDLE templateFile);
// The file name in UTF-8.
WIN32POSIX_API HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                         LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                                         DWORD flagsAndAttributes, HANDLE templateFile);

// Only the offset fields are used (LockFileEx, UnlockFileEx); there is no asynchronous I/O.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// Reads until `bytesToRead` bytes or the end of a regular file; from a pipe or terminal, what the
// first read gives. `overlapped` must be null.
WIN32POSIX_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                    LPOVERLAPPED overlapped);
// Writes the whole count (or fails). To a pipe whose reader is gone it fails with ERROR_NO_DATA
// instead of raising SIGPIPE. `overlapped` must be null.
WIN32POSIX_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                                     LPOVERLAPPED overlapped);
// Data to the disk. On a pipe or terminal there is nothing to flush: success.
WIN32POSIX_API BOOL WINAPI FlushFileBuffers(HANDLE file);

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// On a pipe or terminal, moving the pointer succeeds and gives position 0, as moving the pointer
// of a Windows console or pipe handle does.
WIN32POSIX_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                                           DWORD moveMethod);
WIN32POSIX_API BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                                            DWORD moveMethod);
WIN32POSIX_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
WIN32POSIX_API BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
// Cuts or extends the file at the current pointer.
WIN32POSIX_API BOOL WINAPI SetEndOfFile(HANDLE file);

#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u

// A shared or exclusive lock of a byte range (offset in `overlapped`); waits unless
// LOCKFILE_FAIL_IMMEDIATELY, which fails with ERROR_LOCK_VIOLATION when another open of the file
// holds a conflicting lock. A range reaching past the largest offset locks to the end of any
// file size. Locks of one open file merge instead of conflicting with each other, and unlocking
// a range that was not locked succeeds.
WIN32POSIX_API BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesToLockLow,
                                      DWORD bytesToLockHigh, LPOVERLAPPED overlapped);
WIN32POSIX_API BOOL WINAPI UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesToUnlockLow,
                                      DWORD bytesToUnlockHigh);
WIN32POSIX_API BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesToUnlockLow, DWORD bytesToUnlockHigh,
                                        LPOVERLAPPED overlapped);

// File times: 100-nanosecond intervals since 1601-01-01 UTC. The creation time is the birth
// time where the file system records one, else the last status change.
WIN32POSIX_API BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                                       LPFILETIME lastWriteTime);
// Null or zero times are left unchanged; the creation time cannot be set and is ignored.
WIN32POSIX_API BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                                       const FILETIME* lastWriteTime);

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;  // the device number's low 32 bits
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;  // the inode number
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

WIN32POSIX_API BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// Attributes by path. A symbolic link is reported as its target's attributes plus
// FILE_ATTRIBUTE_REPARSE_POINT (a dangling link: FILE_ATTRIBUTE_REPARSE_POINT alone), as Windows
// reports a link without following it.
WIN32POSIX_API DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// GetFileExInfoStandard only; `information` is a WIN32_FILE_ATTRIBUTE_DATA.
WIN32POSIX_API BOOL WINAPI GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID information);
// Only FILE_ATTRIBUTE_READONLY has an effect: set, it removes every write permission; cleared, it
// gives the owner write permission back. The other attributes are accepted and ignored.
WIN32POSIX_API BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes);

// Removes a file (or a symbolic link, not its target); a folder gives ERROR_ACCESS_DENIED.
WIN32POSIX_API BOOL WINAPI DeleteFileW(LPCWSTR fileName);

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// Renames within one file system (ERROR_NOT_SAME_DEVICE across them). Without
// MOVEFILE_REPLACE_EXISTING an existing target gives ERROR_ALREADY_EXISTS, checked atomically.
WIN32POSIX_API BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);

// New folders get the permissions 0777 less the process's umask.
WIN32POSIX_API BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
WIN32POSIX_API BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName);
// shell32: creates the folder and every missing parent. The path must be absolute
// (ERROR_BAD_PATHNAME otherwise). Returns ERROR_SUCCESS, ERROR_ALREADY_EXISTS when the folder
// was there, or the error that stopped it (also set as the last error).
WIN32POSIX_API int WINAPI SHCreateDirectoryExW(HWND window, LPCWSTR path,
                                               const SECURITY_ATTRIBUTES* securityAttributes);

// One entry of a listing. cFileName holds MAX_PATH units here (4096), so the record is larger
// than on Windows; the field order and widths are Windows'.
typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;  // IO_REPARSE_TAG_SYMLINK for a symbolic link
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];  // always empty: there are no short names
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// Lists the entries of a folder whose names match the last component of `fileName`: '*' any
// run of characters, '?' one character, case-sensitive; "*.*" matches every name, as on
// Windows. "." and ".." come first, then the other entries in the order the system lists them,
// hidden ones included. A last component without wildcards finds that one entry. Failures:
// ERROR_PATH_NOT_FOUND (no such folder), ERROR_DIRECTORY (the folder is a file),
// ERROR_FILE_NOT_FOUND (nothing matches).
WIN32POSIX_API HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData);
// FALSE with ERROR_NO_MORE_FILES at the end of the listing.
WIN32POSIX_API BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData);
WIN32POSIX_API BOOL WINAPI FindClose(HANDLE findFile);

// Lexical, as on Windows: joins a relative name with the current folder and folds "." and ".."
// without looking at the file system (links are not resolved). A trailing '/' is kept.
// Returns the length without the terminator, or, when `bufferLength` is too small, the size
// needed with the terminator. `filePart` (may be null) receives the last component, or null when
// the path ends with '/'.
WIN32POSIX_API DWORD WINAPI GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// There are no short names: the path is given back unchanged once it is known to exist
// (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND otherwise). `longPath` may be `shortPath`.
WIN32POSIX_API DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);

// Without a trailing '/'. Returns the length without the terminator, or, when the buffer is too
// small, the size needed with the terminator.
WIN32POSIX_API DWORD WINAPI GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
WIN32POSIX_API BOOL WINAPI SetCurrentDirectoryW(LPCWSTR pathName);

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

// A handle on descriptor 0, 1 or 2, the same handle at every call until it is closed; null when
// the process has no such descriptor. Closing it leaves the descriptor itself open.
WIN32POSIX_API HANDLE WINAPI GetStdHandle(DWORD stdHandle);

#define ENABLE_PROCESSED_INPUT 0x0001
#define ENABLE_LINE_INPUT 0x0002
#define ENABLE_ECHO_INPUT 0x0004
#define ENABLE_PROCESSED_OUTPUT 0x0001
#define ENABLE_WRAP_AT_EOL_OUTPUT 0x0002

// A console is a terminal here: TRUE with the mode a Windows console starts with (input: line
// input with echo and processing; output: processing and wrapping) for a handle on a terminal;
// FALSE with ERROR_INVALID_HANDLE for any other handle (a pipe, a file, the null device), which is
// how Windows programs tell piped input from typed input. The mode cannot be changed here.
WIN32POSIX_API BOOL WINAPI GetConsoleMode(HANDLE consoleHandle, LPDWORD mode);
