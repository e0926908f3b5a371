/*
 * Implements the string helpers on top of a few primitives: Length, GetChars, a StringReader for
 * access by unit, and in-place edits of mutable strings. Searches end in RangeOfInRange, on which
 * Split and ReplaceAll loop, and pieces are cut by Substring, which Split, SubstringFrom and Trim
 * call. Number conversions first copy the text into a small ASCII buffer for the C library. New
 * texts are written into an unset string or a mutable string before they are returned.
 */
#include "kadrel/data/StringOperations.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKCollection.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/impl/StringReader.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/VarArgs.h"
#include "kadrel/system/ZKSysError.h"
#include "kadrel/util/ASCII.h"
#include "win32posix/win32.h"

namespace kadrel::data {

namespace {

// The number texts that strtol and strtod see: the first 31 units, up to the first unit that
// is not ASCII. A null string reads as an empty text.
struct NumberText {
  // A null string leaves the zero-filled buffer untouched, so the C parsers see an empty text and
  // convert nothing. The 32 bytes are 31 characters and the terminator.
  explicit NumberText(const IZKString* string) {
    if (string != nullptr) string->GetCString(text, sizeof text, util::ASCII::Instance());
  }
  char text[32] = {};
};

// strtol with the 32-bit long of the platform the library is written for.
int32_t Strtol32(const char* text, char** end, int base) {
  // Cleared first because the C library sets errno on failure but does not reset it on success.
  errno = 0;
  const long long value = std::strtoll(text, end, base);
  // Parsing in 64 bits and clamping gives the same result where long is wider: "3000000000"
  // becomes INT32_MAX with ERANGE. A text beyond even 64 bits saturates in strtoll and is clamped
  // here too.
  if (value > INT32_MAX) {
    errno = ERANGE;
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    errno = ERANGE;
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

// Makes no bounds check of its own: the caller must ensure that start plus the needle's length
// does not pass the end of the string.
bool MatchesAt(impl::StringReader& string, int64_t start, impl::StringReader& needle) {
  const int32_t length = needle.Length();
  for (int32_t index = 0; index < length; ++index) {
    if (string.At(static_cast<int32_t>(start + index)) != needle.At(index)) return false;
  }
  return true;
}

bool IsWhiteSpace(char16_t unit) { return std::iswspace(static_cast<wint_t>(unit)) != 0; }

}  // namespace

void IZKMutableString::AppendString(const IZKString* string) {
  if (string == nullptr) base::ThrowNullPtr();
  InsertString(Length(), string);
}

// Appending is insertion at the current end, so the insert methods are the single place where a
// mutable string's text grows.
void IZKMutableString::AppendChar(char16_t unit) { InsertChars(Length(), &unit, 1); }

void IZKMutableString::AppendFormat(const char* format, ...) {
  KADREL_WITH_VARARGS(arguments, format, AppendFormatV(format, arguments));
}

void IZKStringAppender::AppendCString(const char* text) {
  if (text == nullptr) base::ThrowNullPtr();
  const size_t length = std::strlen(text);
  // Tested while the length is still a size_t, since the cast below would turn a larger value into
  // a wrong or negative count.
  if (length > INT32_MAX) base::ThrowIllegalArgument("length > %d", INT32_MAX);
  AppendASCII(text, static_cast<int32_t>(length));
}

bool IsEmptyCollection(const IZKCollection* collection) { return collection->Count() == 0; }

IZKString* Concat(const IZKString* first, const IZKString* second) {
  if (first == nullptr || second == nullptr) base::ThrowNullPtr();
  const int32_t firstLength = first->Length();
  const int32_t secondLength = second->Length();
  // The sum is formed in 64 bits: two strings of 2^30 units give 2^31, which an int32_t cannot
  // hold.
  if (int64_t{firstLength} + secondLength > INT32_MAX) base::ThrowIllegalArgument("length > %d", INT32_MAX);
  UTF16String* joined = UTF16String::CreateUnset(firstLength + secondLength);
  first->GetChars(joined->WritableUnits(), ZKRange{0, firstLength});
  // Together the two copies write every unit that CreateUnset left unset; the second begins right
  // after the first.
  second->GetChars(joined->WritableUnits() + firstLength, ZKRange{0, secondLength});
  return IZKType::AutoRelease(joined);
}

MutableString* MutableCopy(const IZKString* string) {
  if (string == nullptr) base::ThrowNullPtr();
  MutableString* copy = MutableString::New(string->Length());
  copy->InsertString(0, string);
  return copy;
}

IZKString* TakeString(IZKMutableString* string) {
  if (string == nullptr) base::ThrowNullPtr();
  IZKString* taken = nullptr;
  // TakeImmutable hands over an owned string through the pointer, and the autorelease below
  // balances that reference.
  string->TakeImmutable(&taken);
  return IZKType::AutoRelease(taken);
}

bool IsEmpty(const IZKString* string) { return string->Length() == 0; }

bool StartsWith(const IZKString* string, const IZKString* prefix) {
  if (prefix == nullptr) base::ThrowNullPtr();
  // Besides being a quick answer, this keeps MatchesAt within the string.
  if (prefix->Length() > string->Length()) return false;
  impl::StringReader text(string);
  impl::StringReader other(prefix);
  return MatchesAt(text, 0, other);
}

bool EndsWith(const IZKString* string, const IZKString* suffix) {
  if (suffix == nullptr) base::ThrowNullPtr();
  if (suffix->Length() > string->Length()) return false;
  impl::StringReader text(string);
  impl::StringReader other(suffix);
  // For a string of 7 units and a suffix of 3 the comparison starts at 4. The length test above
  // keeps this start from being negative.
  return MatchesAt(text, string->Length() - suffix->Length(), other);
}

ZKRange RangeOf(const IZKString* string, const IZKString* needle) {
  return RangeOfInRange(string, needle, ZKRange{0, string->Length()});
}

ZKRange RangeOfInRange(const IZKString* string, const IZKString* needle, ZKRange range) {
  base::CheckRange(range, string->Length());
  if (needle == nullptr) base::ThrowNullPtr();
  const int32_t length = needle->Length();
  // Must come before the search, because reading the needle's first unit requires that it has one.
  if (length == 0) return ZKRange{range.location, 0};
  if (length > range.length) return kNotFound;
  impl::StringReader text(string);
  impl::StringReader other(needle);
  const char16_t first = other.At(0);
  // The last start at which the needle still fits in the range. With range {2, 5} and a needle of
  // 3 units, End is 7 and last is 4, so starts 2, 3 and 4 are tried.
  const int64_t last = range.End() - length;
  for (int64_t start = range.location; start <= last; ++start) {
    // Comparing the first unit here spares a MatchesAt call at most positions in ordinary text.
    if (text.At(static_cast<int32_t>(start)) == first && MatchesAt(text, start, other)) return ZKRange{start, length};
  }
  return kNotFound;
}

IZKString* Substring(const IZKString* string, ZKRange range) {
  base::CheckRange(range, string->Length());
  // The range check above bounds the length by the string's own int32_t length, so the cast loses
  // nothing.
  UTF16String* piece = UTF16String::CreateUnset(static_cast<int32_t>(range.length));
  if (range.length > 0) string->GetChars(piece->WritableUnits(), range);
  return IZKType::AutoRelease(piece);
}

IZKString* SubstringFrom(const IZKString* string, int64_t index) {
  const int32_t length = string->Length();
  // The index may equal the length, which gives an empty string. Checking here reports the
  // caller's index instead of a range with a negative length.
  if (index < 0 || index > length) base::ThrowBadIndex(index, length);
  return Substring(string, ZKRange{index, length - index});
}

MutableList* Split(const IZKString* string, const IZKString* separator) {
  if (separator == nullptr) base::ThrowNullPtr();
  MutableList* pieces = MutableList::New();
  const int32_t length = string->Length();
  // An empty separator would be found at the start each time with length 0, so the loop below
  // would not advance.
  if (separator->Length() == 0) {
    pieces->Add(Substring(string, ZKRange{0, length}));
    return pieces;
  }
  int64_t start = 0;
  for (;;) {
    const ZKRange found = RangeOfInRange(string, separator, ZKRange{start, length - start});
    if (found.location < 0) break;
    pieces->Add(Substring(string, ZKRange{start, found.location - start}));
    // Continues behind the separator. For "a,,b" and "," the starts are 0, 2 and 3, giving "a", an
    // empty piece and "b"; a separator at the very end leaves start equal to length and so adds an
    // empty last piece.
    start = found.End();
  }
  pieces->Add(Substring(string, ZKRange{start, length - start}));
  return pieces;
}

int32_t IntValue(const IZKString* string) {
  const NumberText number(string);
  return Strtol32(number.text, nullptr, 10);
}

double DoubleValue(const IZKString* string) {
  const NumberText number(string);
  return std::strtod(number.text, nullptr);
}

int32_t ToInt(const IZKString* string, int32_t base) {
  const NumberText number(string);
  char* end = nullptr;
  const int32_t value = Strtol32(number.text, &end, base);
  // An unmoved end means that no digit was read. Trailing text is accepted, so "12ab" gives 12,
  // and a value out of range is returned clamped without a throw.
  if (end == number.text) system::ThrowErrno("strtol");
  return value;
}

double ToDouble(const IZKString* string) {
  const NumberText number(string);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(number.text, &end);
  // As in ToInt, a partly readable text counts as success; overflow is not reported either, so
  // "1e999" comes back as infinity.
  if (end == number.text) system::ThrowErrno("strtod");
  return value;
}

IZKString* ToLower(const IZKString* string) {
  const int32_t length = string->Length();
  UTF16String* lower = UTF16String::CreateUnset(length);
  // Keeps the new string owned while the mapping may throw. The returns therefore retain once
  // more, since the holder gives up its own reference on leaving.
  ZKRef holder(lower);
  // LCMapStringW fails for a source length of 0, so an empty string must return before it.
  if (length == 0) return IZKType::AutoRelease(IZKType::Retain(lower));
  string->GetChars(lower->WritableUnits(), ZKRange{0, length});
  // Simple case mapping keeps the length, so the copy is mapped in place.
  if (LCMapStringW(0, LCMAP_LOWERCASE, lower->WritableUnits(), length, lower->WritableUnits(), length) == 0) {
    system::ThrowWin32Error("LCMapStringW", static_cast<int32_t>(GetLastError()));
  }
  return IZKType::AutoRelease(IZKType::Retain(lower));
}

IZKString* Trim(const IZKString* string) {
  const int32_t length = string->Length();
  impl::StringReader units(string);
  // The length test comes first because an empty string has no first or last unit to read.
  if (length == 0 || (!IsWhiteSpace(units.At(0)) && !IsWhiteSpace(units.At(length - 1)))) {
    return IZKType::AutoRelease(string->Clone());
  }
  int32_t end = length;
  while (end > 0 && IsWhiteSpace(units.At(end - 1))) --end;
  int32_t start = 0;
  while (start < end && IsWhiteSpace(units.At(start))) ++start;
  // For two blanks, "ab" and one blank, end stops at 4 and start at 2, giving {2, 2}. A text of
  // white space alone brings end down to 0 and yields an empty string.
  return Substring(string, ZKRange{start, end - start});
}

IZKString* URLEncode(const char* text, bool spaceAsPlus) {
  if (text == nullptr) base::ThrowNullPtr();
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t length = std::strlen(text);
  // Room for the worst case, three units for each byte, clamped before the multiplication could
  // exceed int32_t.
  MutableString* encoded = MutableString::New(static_cast<int32_t>(length > INT32_MAX / 3 ? INT32_MAX : length * 3));
  impl::UTF16Builder* out = encoded->Builder();
  for (size_t index = 0; index < length; ++index) {
    // Must be unsigned: a negative char would give a bad index into kHex. Byte 0xE9 becomes "%e9".
    const auto byte = static_cast<unsigned char>(text[index]);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      const char16_t unit = byte;
      out->AppendChars(&unit, 1);
    } else if (byte == ' ' && spaceAsPlus) {
      const char16_t unit = u'+';
      out->AppendChars(&unit, 1);
    } else {
      const char16_t units[3] = {u'%', static_cast<char16_t>(kHex[byte >> 4]), static_cast<char16_t>(kHex[byte & 15])};
      out->AppendChars(units, 3);
    }
  }
  return TakeString(encoded);
}

int64_t ReplaceAll(IZKMutableString* string, const IZKString* find, const IZKString* replacement) {
  if (string == nullptr || find == nullptr || replacement == nullptr) base::ThrowNullPtr();
  const int32_t findLength = find->Length();
  if (findLength == 0) return 0;
  // An immutable copy of the replacement keeps it stable if it is the string being changed.
  ZKRef inserted(replacement->Clone());
  const IZKString* insertedText = inserted.Get();
  const int32_t insertedLength = insertedText->Length();
  int64_t replaced = 0;
  int64_t start = 0;
  for (;;) {
    // The length is read anew in each round because Replace may have changed it.
    const ZKRange found = RangeOfInRange(string, find, ZKRange{start, string->Length() - start});
    if (found.location < 0) return replaced;
    string->Replace(found, insertedText);
    ++replaced;
    // Steps over the inserted text. Replacing "a" by "aa" in "aXa" gives "aaXa" with start 2, then
    // "aaXaa" with start 5, where the empty rest ends the loop with 2 replacements.
    start = found.location + insertedLength;
  }
}

}  // namespace kadrel::data
