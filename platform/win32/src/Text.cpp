#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "Internal.h"
#include "win32posix/text.h"

namespace win32posix {
namespace {

bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

template <typename Char>
int32_t LengthWithTerminator(const Char* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return static_cast<int32_t>(length + 1);
}

// The result of an ICU conversion as a Windows result: the units written or needed.
int ConversionResult(UErrorCode status, int32_t length, int destinationSize) {
  if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND)
    return Fail<int>(ERROR_NO_UNICODE_TRANSLATION, 0);
  if (destinationSize == 0 && (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status))) return length;
  if (status == U_BUFFER_OVERFLOW_ERROR) return Fail<int>(ERROR_INSUFFICIENT_BUFFER, 0);
  if (U_FAILURE(status)) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  return length;
}

// The ICU form of a Windows locale name ("fr-FR"; null for the user's locale), or false when
// it names no language ICU knows.
bool IcuLocale(LPCWSTR name, std::string* locale) {
  if (name == nullptr || Utf8FromUtf16(name) == "!x-sys-default-locale") {
    *locale = uloc_getDefault();
    return true;
  }
  std::string text = Utf8FromUtf16(name);
  if (text.empty()) {
    locale->clear();  // the invariant locale: ICU's root
    return true;
  }
  char buffer[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  if (text.find('-') != std::string::npos) {
    int32_t parsed = 0;
    uloc_forLanguageTag(text.c_str(), buffer, sizeof buffer, &parsed, &status);
    if (U_FAILURE(status) || parsed != static_cast<int32_t>(text.size())) return false;
  } else {
    uloc_canonicalize(text.c_str(), buffer, sizeof buffer, &status);
    if (U_FAILURE(status)) return false;
  }
  if (buffer[0] == 0 || uloc_getISO3Language(buffer)[0] == 0) return false;
  *locale = buffer;
  return true;
}

int MapCase(DWORD flags, LPCWSTR source, int length, LPWSTR destination, int destinationSize) {
  if (flags != LCMAP_LOWERCASE && flags != LCMAP_UPPERCASE) return Fail<int>(ERROR_INVALID_FLAGS, 0);
  if (source == nullptr || length == 0 || length < -1 || destinationSize < 0 ||
      (destination == nullptr && destinationSize != 0))
    return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  int32_t count = length == -1 ? LengthWithTerminator(source) : length;
  if (destinationSize == 0) return count;
  if (destinationSize < count) return Fail<int>(ERROR_INSUFFICIENT_BUFFER, 0);
  int32_t i = 0;
  while (i < count) {
    int32_t start = i;
    UChar32 code;
    U16_NEXT(source, i, count, code);
    UChar32 mapped = flags == LCMAP_LOWERCASE ? u_tolower(code) : u_toupper(code);
    // Keep every text its length, so mapping in place is safe.
    if (U16_LENGTH(mapped) != i - start) mapped = code;
    int32_t out = start;
    U16_APPEND_UNSAFE(destination, out, mapped);
  }
  return count;
}

// Collators by locale and flags. ICU collators may be shared for comparing, but a lock keeps
// the cache, the comparisons and the sort keys simple.
struct Collators {
  std::mutex mutex;
  std::map<std::string, UCollator*> byKey;
  // The same collators by the caller's locale name and flags, so a sort that compares many
  // texts under one name parses that name once, not once per comparison. Entries point into
  // byKey, whose collators are never closed.
  std::map<std::pair<std::u16string, DWORD>, UCollator*> byName;
};

Collators& CollatorCache() {
  static Collators* cache = new Collators;  // never destroyed: may be used during exit
  return *cache;
}

int CollationResult(UCollator* collator, LPCWSTR text1, int length1, LPCWSTR text2, int length2) {
  switch (ucol_strcoll(collator, text1, length1, text2, length2)) {
    case UCOL_LESS:
      return CSTR_LESS_THAN;
    case UCOL_EQUAL:
      return CSTR_EQUAL;
    default:
      return CSTR_GREATER_THAN;
  }
}

constexpr DWORD kCompareFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | SORT_DIGITSASNUMBERS | LINGUISTIC_IGNORECASE |
                                LINGUISTIC_IGNOREDIACRITIC | SORT_STRINGSORT;

UCollator* OpenCollator(const std::string& locale, DWORD flags) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  bool ignoreCase = (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) != 0;
  bool ignoreDiacritics = (flags & (NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC)) != 0;
  if (ignoreDiacritics) {
    ucol_setStrength(collator, UCOL_PRIMARY);
    // Primary strength drops case too; the case level brings it back unless it is ignored.
    if (!ignoreCase) ucol_setAttribute(collator, UCOL_CASE_LEVEL, UCOL_ON, &status);
  } else if (ignoreCase) {
    ucol_setStrength(collator, UCOL_SECONDARY);
  }
  if (flags & SORT_DIGITSASNUMBERS) ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    return nullptr;
  }
  return collator;
}

// The collator for a caller's locale name and flags, opened at its first use; null, with
// ERROR_INVALID_PARAMETER, for a name IsValidLocaleName refuses. `cache.mutex` must be held.
UCollator* CollatorFor(Collators& cache, LPCWSTR localeName, DWORD flags) {
  if (localeName != nullptr) {
    auto known = cache.byName.find(std::make_pair(std::u16string(localeName), flags));
    if (known != cache.byName.end()) return known->second;
  }
  std::string locale;
  if (!IcuLocale(localeName, &locale)) return Fail<UCollator*>(ERROR_INVALID_PARAMETER, nullptr);
  std::string key = locale + '\n' + std::to_string(flags & ~SORT_STRINGSORT);
  UCollator*& collator = cache.byKey[key];
  if (collator == nullptr) collator = OpenCollator(locale, flags);
  if (collator == nullptr) {
    cache.byKey.erase(key);
    return Fail<UCollator*>(ERROR_INVALID_PARAMETER, nullptr);
  }
  // Names of the default locale follow it, so only explicit names are remembered.
  if (localeName != nullptr && std::u16string_view(localeName) != u"!x-sys-default-locale")
    cache.byName.emplace(std::make_pair(std::u16string(localeName), flags), collator);
  return collator;
}

// The collation sort key of a text: bytes whose order is the order CompareStringEx gives,
// ending in a zero byte; `keySize` 0 asks for the bytes needed.
int SortKey(LPCWSTR localeName, DWORD flags, LPCWSTR source, int length, LPBYTE key, int keySize) {
  if ((flags & ~kCompareFlags) != 0) return Fail<int>(ERROR_INVALID_FLAGS, 0);
  if (source == nullptr || length == 0 || length < -1 || keySize < 0 || (key == nullptr && keySize != 0))
    return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  Collators& cache = CollatorCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  UCollator* collator = CollatorFor(cache, localeName, flags);
  if (collator == nullptr) return 0;
  // ICU gives the size the key needs, writing what fits; a key cut short fails, as on Windows.
  const int32_t needed = ucol_getSortKey(collator, source, length, key, keySize);
  if (needed <= 0) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  if (keySize == 0) return needed;
  if (keySize < needed) return Fail<int>(ERROR_INSUFFICIENT_BUFFER, 0);
  return needed;
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

UINT WINAPI GetACP(void) { return CP_UTF8; }

UINT WINAPI GetOEMCP(void) { return CP_UTF8; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wideSize) {
  if (!IsUtf8CodePage(codePage)) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  DWORD allowed = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
  if ((flags & ~allowed) != 0) return Fail<int>(ERROR_INVALID_FLAGS, 0);
  if (text == nullptr || length == 0 || length < -1 || wideSize < 0 || (wide == nullptr && wideSize != 0) ||
      static_cast<const void*>(text) == static_cast<const void*>(wide))
    return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  int32_t count = length == -1 ? LengthWithTerminator(text) : length;
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  UChar32 substitute = (flags & MB_ERR_INVALID_CHARS) ? U_SENTINEL : 0xFFFD;
  u_strFromUTF8WithSub(wideSize == 0 ? nullptr : wide, wideSize, &needed, text, count, substitute, nullptr, &status);
  return ConversionResult(status, needed, wideSize);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int textSize,
                               LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!IsUtf8CodePage(codePage)) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  DWORD allowed = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_ERR_INVALID_CHARS | WC_NO_BEST_FIT_CHARS;
  if ((flags & ~allowed) != 0) return Fail<int>(ERROR_INVALID_FLAGS, 0);
  if (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))
    return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  if (wide == nullptr || length == 0 || length < -1 || textSize < 0 || (text == nullptr && textSize != 0) ||
      static_cast<const void*>(text) == static_cast<const void*>(wide))
    return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  int32_t count = length == -1 ? LengthWithTerminator(wide) : length;
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  int32_t substitutions = 0;
  UChar32 substitute = (flags & WC_ERR_INVALID_CHARS) ? U_SENTINEL : 0xFFFD;
  u_strToUTF8WithSub(textSize == 0 ? nullptr : text, textSize, &needed, wide, count, substitute, &substitutions,
                     &status);
  int result = ConversionResult(status, needed, textSize);
  if (usedDefaultChar != nullptr && result != 0) *usedDefaultChar = substitutions > 0 ? TRUE : FALSE;
  return result;
}

int WINAPI LCMapStringW(LCID, DWORD flags, LPCWSTR source, int length, LPWSTR destination, int destinationSize) {
  return MapCase(flags, source, length, destination, destinationSize);
}

int WINAPI LCMapStringEx(LPCWSTR localeName, DWORD flags, LPCWSTR source, int length, LPWSTR destination,
                         int destinationSize, void* versionInfo, LPVOID reserved, LPARAM sortHandle) {
  if (versionInfo != nullptr || reserved != nullptr || sortHandle != 0) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  if ((flags & LCMAP_SORTKEY) != 0)
    return SortKey(localeName, flags & ~LCMAP_SORTKEY, source, length, reinterpret_cast<LPBYTE>(destination),
                   destinationSize);
  std::string locale;
  if (!IcuLocale(localeName, &locale)) return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  return MapCase(flags, source, length, destination, destinationSize);
}

BOOL WINAPI IsValidLocaleName(LPCWSTR localeName) {
  std::string locale;
  return localeName != nullptr && IcuLocale(localeName, &locale) ? TRUE : FALSE;
}

int WINAPI CompareStringEx(LPCWSTR localeName, DWORD flags, LPCWSTR text1, int length1, LPCWSTR text2, int length2,
                           void* versionInfo, LPVOID reserved, LPARAM sortHandle) {
  if ((flags & ~kCompareFlags) != 0) return Fail<int>(ERROR_INVALID_FLAGS, 0);
  if (versionInfo != nullptr || reserved != nullptr || sortHandle != 0 || text1 == nullptr || text2 == nullptr ||
      length1 < -1 || length2 < -1)
    return Fail<int>(ERROR_INVALID_PARAMETER, 0);
  Collators& cache = CollatorCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  UCollator* collator = CollatorFor(cache, localeName, flags);
  if (collator == nullptr) return 0;
  return CollationResult(collator, text1, length1, text2, length2);
}
