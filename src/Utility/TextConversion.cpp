/*
 * Converts text through the Win32 conversion calls or the C runtime, in two passes: the first call
 * measures, the second fills a buffer of that size. Utf8ToWide writes into the caller's array and
 * reports a status, while the other two return strings and answer a failed measurement with an
 * empty one.
 */
#include "Utility/TextConversion.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "Utility/CStrings.h"
#include "win32posix/win32.h"

namespace quaxo::utility {

int Utf8ToWide(const std::string& text, char16_t* destination, size_t size) {
  if (destination == nullptr || size == 0) return kBoundedCopyBadArgument;
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    destination[0] = u'\0';
    return kBoundedCopyBadArgument;
  }
  int length = static_cast<int>(text.size());
  if (length == 0) {
    destination[0] = u'\0';
    return kBoundedCopyDone;
  }
  int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    destination[0] = u'\0';
    return kBoundedCopyBadArgument;
  }
  // Strictly less, because the terminator needs a unit of its own: 3 units fit a size of 4, but a
  // size of 3 takes the cutting path.
  if (static_cast<size_t>(needed) < size) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, destination, needed);
    destination[needed] = u'\0';
    return kBoundedCopyDone;
  }
  std::u16string whole(static_cast<size_t>(needed), u'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, whole.data(), needed);
  size_t kept = size - 1;
  // A high surrogate whose low half does not fit is left out with it.
  if (kept > 0 && whole[kept - 1] >= 0xD800 && whole[kept - 1] <= 0xDBFF) --kept;
  std::memcpy(destination, whole.data(), kept * sizeof(char16_t));
  destination[kept] = u'\0';
  return kBoundedCopyCut;
}

std::string WideToUtf8(const char16_t* text, int length) {
  if (text == nullptr || length == 0) return std::string();
  int needed = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string buffer(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, buffer.data(), needed, nullptr, nullptr);
  // With length -1 the measured size counts the terminator; rebuilding from c_str() drops it.
  return std::string(buffer.c_str());
}

std::string WideToNarrow(const std::wstring& text) {
  // Sized by the conversion itself: a character may take several bytes.
  size_t needed = std::wcstombs(nullptr, text.c_str(), 0);
  if (needed == static_cast<size_t>(-1)) return std::string();
  std::string buffer(needed + 1, '\0');
  std::wcstombs(buffer.data(), text.c_str(), needed + 1);
  return std::string(buffer.c_str());
}

}  // namespace quaxo::utility
