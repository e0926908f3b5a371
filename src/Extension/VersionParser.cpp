/*
 * Turns version and version-range texts into value objects with two hand-written state machines
 * that read one character at a time. Both collect their pieces in Parts, whose Make creates the
 * Version. A range text without a comma is handed to ParseVersion and becomes an inclusive lower
 * bound with no upper one; a text with a comma must have brackets and two versions. Bad input
 * throws, except that a few bad first characters give a null result, which callers must expect.
 */
#include "Extension/VersionParser.h"

#include "Extension/Bound.h"
#include "Extension/Version.h"
#include "Extension/VersionRange.h"
#include "Internal/Report.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/impl/StringReader.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::extension {

namespace {

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The characters that may not appear in a special text of a range.
bool IsRangeSpecial(char16_t unit) {
  return unit != u'(' && unit != u')' && unit != u',' && unit != u'.' && unit != u'[' && unit != u']';
}

void LogNotADigit(char16_t unit) {
  internal::Report(kadrel::util::kLogError, "Wrong symbol '%C' in version: Must be a number", unit);
}

// Appends one digit; the limit is on the value, so leading zeros do not count.
void AddDigit(int32_t* number, char16_t digit) {
  // The test comes before the multiplication, so the largest result is 99999999 * 10 + 9 =
  // 999999999 and the int32_t cannot overflow. "007" is read as 7.
  if (*number >= 100000000)
    kadrel::base::ThrowIllegalArgument("A version part may only have up to 9 digits (0 - 999999999)");
  *number = *number * 10 + (digit - u'0');
}

// The pieces of one version while its text is read.
struct Parts {
  int32_t numbers[3] = {0, 0, 0};
  kadrel::data::MutableString* special = nullptr;

  void AppendSpecial(char16_t unit) {
    // Created on the first character, so special stays null for a version without one and Describe
    // then prints three parts.
    if (special == nullptr) special = kadrel::data::MutableString::New(8);
    special->AppendChar(unit);
  }
  IVersion* Make() const { return Version::New(numbers[0], numbers[1], numbers[2], special); }
};

[[noreturn]] void WrongSymbol(const char* kind, int32_t position, char16_t unit, const kadrel::data::IZKString* text) {
  // The kind is either empty or "ranged " with its trailing space, because it is placed directly
  // before the word "version".
  kadrel::base::ThrowIllegalArgument("Wrong symbol at pos %d ('%C) for %sversion declaration '%@'", position, unit,
                                     kind, text);
}

}  // namespace

IVersion* ParseVersion(const kadrel::data::IZKString* text) {
  if (text == nullptr) kadrel::base::ThrowNullPtr();
  Parts parts;
  // Even states expect the start of a part and odd ones are inside it; state / 2 is the index of
  // the number. "1.2.3.b1" goes through 1, 2, 3, 4, 5, 6 and then stays in 7, where digits belong
  // to the special text as well.
  int state = 0;
  kadrel::impl::StringReader units(text);
  const int32_t length = units.Length();
  for (int32_t position = 0; position < length; ++position) {
    const char16_t unit = units.At(position);
    if (state == 7) {
      if (unit == u'.') WrongSymbol("", position, unit, text);
      parts.AppendSpecial(unit);
    } else if (state == 6) {
      if (unit == u'.') WrongSymbol("", position, unit, text);
      parts.AppendSpecial(unit);
      state = 7;
    } else if (IsDigit(unit)) {
      // States 0, 2 and 4 begin a number (state + 1), 1, 3 and 5 continue one.
      if (state % 2 == 0) ++state;
      AddDigit(&parts.numbers[state / 2], unit);
    } else if (unit == u'.') {
      if (state % 2 == 0) WrongSymbol("", position, unit, text);
      ++state;
    } else {
      LogNotADigit(unit);
      // An unexpected first character, as in "v1", is logged and gives null, whereas the same
      // character later, as in "1x", throws. A leading dot throws as well, in the branch above.
      if (state == 0) return nullptr;
      WrongSymbol("", position, unit, text);
    }
  }
  // An even state means a part is missing: empty text, "1." and "1.2.3." all fail here. "1" ends
  // in state 1 and gives 1.0.0, as unread numbers stay 0.
  if (state % 2 == 0) kadrel::base::ThrowIllegalArgument("Invalid version declaration '%@'", text);
  return parts.Make();
}

IVersionRange* ParseVersionRange(const kadrel::data::IZKString* text) {
  if (text == nullptr) kadrel::base::ThrowNullPtr();
  kadrel::impl::StringReader units(text);
  bool hasComma = false;
  for (int32_t position = 0; position < units.Length() && !hasComma; ++position) hasComma = units.At(position) == u',';
  if (!hasComma) {
    IVersion* version = ParseVersion(text);
    // Bracketed text without a comma, such as "[1.0]", also comes this way: ParseVersion stops at
    // the bracket and the result is null.
    if (version == nullptr) return nullptr;
    return VersionRange::New(Bound::New(version, true), nullptr);
  }

  // States 1 to 8 read the lower version, 9 to 16 the upper one (state - 8), 17 is the end.
  Parts versions[2];
  bool lowerInclusive = false;
  bool upperInclusive = false;
  int state = 0;
  const int32_t length = units.Length();
  for (int32_t position = 0; position < length; ++position) {
    const char16_t unit = units.At(position);
    if (state == 0) {
      if (unit != u'[' && unit != u'(') WrongSymbol("ranged ", position, unit, text);
      lowerInclusive = unit == u'[';
      state = 1;
      continue;
    }
    if (state == 17) WrongSymbol("ranged ", position, unit, text);
    Parts& parts = versions[state < 9 ? 0 : 1];
    const int local = state < 9 ? state : state - 8;  // 1 to 8 within one version
    if (local == 7 || local == 8) {
      if (IsRangeSpecial(unit)) {
        parts.AppendSpecial(unit);
        // Moves to 8 for the lower version or 16 for the upper one, from either the first or a
        // later special character.
        state = state - local + 8;
        continue;
      }
    } else if (IsDigit(unit)) {
      // 1, 3, 5 begin a number (and move to 2, 4, 6), which then continues there.
      if (local % 2 == 1) ++state;
      // local still holds the value from before the increment, but both states of a number give
      // the same index: 3 and 4 both give 1.
      AddDigit(&parts.numbers[(local - 1) / 2], unit);
      continue;
    } else if (unit == u'.' && local % 2 == 0 && local < 7) {
      ++state;
      continue;
    }
    // A version may end only after at least one character of its current part, so "[,2)", "[1.,2)"
    // and "[1.0,)" are all refused.
    const bool versionMayEnd = local % 2 == 0;
    if (versionMayEnd && state < 9 && unit == u',') {
      state = 9;
      continue;
    }
    if (versionMayEnd && state >= 9 && (unit == u']' || unit == u')')) {
      upperInclusive = unit == u']';
      state = 17;
      continue;
    }
    // Only characters foreign to the range syntax are logged; a misplaced bracket, comma or dot
    // goes straight to the exception.
    if (local < 7 && !IsDigit(unit) && unit != u'[' && unit != u']' && unit != u'(' && unit != u')' && unit != u',' &&
        unit != u'.')
      LogNotADigit(unit);
    WrongSymbol("ranged ", position, unit, text);
  }
  // Reached with another state when the text ends before the closing bracket, as in "[1.0,2.0".
  if (state != 17) kadrel::base::ThrowIllegalArgument("Invalid ranged version declaration '%@'", text);
  return VersionRange::New(Bound::New(versions[0].Make(), lowerInclusive),
                           Bound::New(versions[1].Make(), upperInclusive));
}

}  // namespace quaxo::extension
