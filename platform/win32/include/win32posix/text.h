// Code-page conversions, case mapping and collation. UTF-8 serves as the ANSI and OEM code
// pages. Case mapping and collation come from ICU. Any thread may call.
#pragma once

#include "win32posix/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

// The active ANSI and OEM code pages: both UTF-8.
WIN32POSIX_API UINT WINAPI GetACP(void);
WIN32POSIX_API UINT WINAPI GetOEMCP(void);

// UTF-8 to UTF-16. `length` -1 converts up to and with the terminator; `wideSize` 0 asks for
// the units needed. Malformed input becomes U+FFFD, or with MB_ERR_INVALID_CHARS fails with
// ERROR_NO_UNICODE_TRANSLATION. CP_UTF8 takes no other flag (ERROR_INVALID_FLAGS); the ANSI
// code pages also accept MB_PRECOMPOSED, which changes nothing for UTF-8. Other code pages
// fail with ERROR_INVALID_PARAMETER, a short buffer with ERROR_INSUFFICIENT_BUFFER.
WIN32POSIX_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                                              int wideSize);
// UTF-16 to UTF-8, the same rules; an unpaired surrogate becomes U+FFFD or, with
// WC_ERR_INVALID_CHARS, fails with ERROR_NO_UNICODE_TRANSLATION. CP_UTF8 requires a null
// default character and flag pointer (ERROR_INVALID_PARAMETER); for the ANSI code pages the
// flag tells whether a U+FFFD was put in.
WIN32POSIX_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text,
                                              int textSize, LPCSTR defaultChar, LPBOOL usedDefaultChar);

typedef DWORD LCID;
#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007F
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_NAME_USER_DEFAULT nullptr
#define LOCALE_NAME_INVARIANT u""
#define LOCALE_NAME_SYSTEM_DEFAULT u"!x-sys-default-locale"
#define LOCALE_NAME_MAX_LENGTH 85

#define LCMAP_LOWERCASE 0x00000100
#define LCMAP_UPPERCASE 0x00000200
#define LCMAP_SORTKEY 0x00000400

// LCMAP_LOWERCASE or LCMAP_UPPERCASE by Unicode's simple (one-to-one) case mapping, as
// Windows maps without LCMAP_LINGUISTIC_CASING: the length never changes, so `source` and
// `destination` may be the same buffer. `length` -1 maps up to and with the terminator;
// `destinationSize` 0 asks for the units needed. Other flags: ERROR_INVALID_FLAGS.
WIN32POSIX_API int WINAPI LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int length, LPWSTR destination,
                                       int destinationSize);
// The same by locale name; `versionInfo`, `reserved` and `sortHandle` must be null/0.
// With LCMAP_SORTKEY (and CompareStringEx's flags) it writes the text's sort key instead:
// `destination` is taken as bytes and `destinationSize` counts bytes; keys compared byte by
// byte (unsigned) order as CompareStringEx orders their texts; the result counts the bytes,
// the key's closing zero byte included.
WIN32POSIX_API int WINAPI LCMapStringEx(LPCWSTR localeName, DWORD flags, LPCWSTR source, int length, LPWSTR destination,
                                        int destinationSize, void* versionInfo, LPVOID reserved, LPARAM sortHandle);

#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define SORT_DIGITSASNUMBERS 0x00000008
#define LINGUISTIC_IGNORECASE 0x00000010
#define LINGUISTIC_IGNOREDIACRITIC 0x00000020
#define SORT_STRINGSORT 0x00001000
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

// Whether ICU knows the language of a locale name such as "fr-FR" or "de_DE".
WIN32POSIX_API BOOL WINAPI IsValidLocaleName(LPCWSTR localeName);
// Compares two texts in the collation order of a locale (ICU's collator for it): returns
// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, 0 on failure. Lengths -1 mean
// zero-terminated. A locale name IsValidLocaleName refuses fails with ERROR_INVALID_PARAMETER,
// unknown flags with ERROR_INVALID_FLAGS. The last three arguments must be null/0.
WIN32POSIX_API int WINAPI CompareStringEx(LPCWSTR localeName, DWORD flags, LPCWSTR text1, int length1, LPCWSTR text2,
                                          int length2, void* versionInfo, LPVOID reserved, LPARAM sortHandle);
