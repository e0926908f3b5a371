// The registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, each stored as a registry export
// text file (see platform/README.md). Nothing is cached: every call reads the hive file as it
// is now, so another process's change is seen at the next call. Writes are atomic and
// serialised between processes. Any thread may call these functions. They return the error
// code (LSTATUS), as on Windows.
#pragma once

#include "win32posix/types.h"

typedef DWORD REGSAM;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Access rights.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
// One registry view: both are accepted and ignored.
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_64KEY 0x0100
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

// RegCreateKeyEx options and dispositions. A volatile key is stored like any other.
#define REG_OPTION_RESERVED 0x00000000
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// Key and value names compare without regard to letter case and keep the case they were
// created with. A name holding a control character (a line break, ...) is refused with
// ERROR_INVALID_PARAMETER: the hive file has no way to write it.
WIN32POSIX_API LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
WIN32POSIX_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
WIN32POSIX_API LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                              REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                                              LPDWORD disposition);
WIN32POSIX_API LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                              REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                                              LPDWORD disposition);
// A null or empty name is the key's default value. The "A" forms give and take string values
// (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) in UTF-8; sizes are in bytes of the form asked for.
WIN32POSIX_API LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                               LPDWORD dataSize);
WIN32POSIX_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                               LPDWORD dataSize);
WIN32POSIX_API LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                             DWORD dataSize);
WIN32POSIX_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                             DWORD dataSize);
// Values in the order they were created. nameLength: in the buffer's size in characters,
// terminator included; out the name's length without it.
WIN32POSIX_API LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                            LPDWORD type, LPBYTE data, LPDWORD dataSize);
WIN32POSIX_API LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                            LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Keys have no class and no security descriptor here (both report 0); the last write time is
// the hive file's.
WIN32POSIX_API LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                               LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                               LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                               LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
WIN32POSIX_API LSTATUS WINAPI RegCloseKey(HKEY key);
