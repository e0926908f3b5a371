// Conversions between UTF-8, UTF-16 and the runtime library's wide characters. No state; any
// thread may call.
#pragma once

#include <cstddef>
#include <string>

namespace quaxo::utility {

// The UTF-8 text as zero-terminated UTF-16 in `destination`, which holds `size` units and is
// never written past. The results of the bounded copies (Utility/CStrings.h): done; cut to
// fit (never inside a surrogate pair) and terminated; bad argument for a null destination, a
// zero size or a text longer than the system converts at once. Malformed UTF-8 becomes U+FFFD.
int Utf8ToWide(const std::string& text, char16_t* destination, size_t size);
// UTF-16 text of `length` units (-1: zero-terminated) as UTF-8, up to its first zero byte;
// empty for a length of 0 or a null text.
std::string WideToUtf8(const char16_t* text, int length);
// The runtime library's multibyte form of the wide string in the current locale, up to its
// first zero byte; empty when a character has no multibyte form there.
std::string WideToNarrow(const std::wstring& text);

}  // namespace quaxo::utility
