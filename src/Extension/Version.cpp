/*
 * Creates checked version values and defines their total order. New validates the three numbers
 * before constructing, and the comparison methods of Version all go through CompareVersions, which
 * reads its arguments through IVersion and so works with other implementations too. Special texts
 * are compared by code point, and only when the three numbers are equal.
 */
#include "Extension/Version.h"

#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/IZKStringAppender.h"
#include "kadrel/util/Format.h"

namespace quaxo::extension {

namespace {

void CheckPart(int32_t part) {
  if (part < 0) kadrel::base::ThrowIllegalArgument("A version part may not be negative: %d", part);
  if (part > Version::kLargestPart)
    kadrel::base::ThrowIllegalArgument("A version part may only have up to 9 digits (0 - 999999999): %d", part);
}

// The code point at `index`, moving `index` past it. UTF-8 byte order is code point order, so
// comparing code points orders the texts as their UTF-8 forms do.
uint32_t NextCodePoint(const kadrel::data::IZKString* text, int32_t length, int32_t* index) {
  // A valid surrogate pair is joined into one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
  // 10) + 0x200 = 0x1F600. Comparing raw units instead would put that character before U+FF5E,
  // although its code point is larger. A surrogate without its partner is returned as it stands,
  // and index moves by one.
  char16_t unit = text->CharAt((*index)++);
  if (unit >= 0xD800 && unit < 0xDC00 && *index < length) {
    char16_t low = text->CharAt(*index);
    if (low >= 0xDC00 && low < 0xE000) {
      ++*index;
      return 0x10000u + ((static_cast<uint32_t>(unit) - 0xD800u) << 10) + (static_cast<uint32_t>(low) - 0xDC00u);
    }
  }
  return unit;
}

int CompareSpecials(const kadrel::data::IZKString* a, const kadrel::data::IZKString* b) {
  int32_t lengthA = a == nullptr ? 0 : a->Length();
  int32_t lengthB = b == nullptr ? 0 : b->Length();
  int32_t indexA = 0;
  int32_t indexB = 0;
  while (indexA < lengthA && indexB < lengthB) {
    uint32_t pointA = NextCodePoint(a, lengthA, &indexA);
    uint32_t pointB = NextCodePoint(b, lengthB, &indexB);
    if (pointA != pointB) return pointA < pointB ? -1 : 1;
  }
  // Everything up to the end of the shorter text was equal, so the one with text left orders
  // later: "beta" comes before "beta2", and 1.2.3 before 1.2.3.beta. Null and empty texts compare
  // as equal.
  if (indexA < lengthA) return 1;
  if (indexB < lengthB) return -1;
  return 0;
}

int CompareNumbers(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

Version* Version::New(int32_t major, int32_t minor, int32_t micro, const kadrel::data::IZKString* special) {
  CheckPart(major);
  CheckPart(minor);
  CheckPart(micro);
  return AutoRelease(new Version(major, minor, micro, special));
}

Version::Version(int32_t major, int32_t minor, int32_t micro, const kadrel::data::IZKString* special)
    : m_major(major), m_minor(minor), m_micro(micro), m_special(special == nullptr ? nullptr : special->Clone()) {}

Version::~Version() = default;

int CompareVersions(const IVersion* a, const IVersion* b) {
  if (a == nullptr || b == nullptr) kadrel::base::ThrowNullPtr();
  // The first non-zero result decides. For 1.10.0 against 1.9.5 the majors tie, 10 beats 9 as a
  // number, and the micro parts are not looked at.
  if (int order = CompareNumbers(a->GetMajor(), b->GetMajor())) return order;
  if (int order = CompareNumbers(a->GetMinor(), b->GetMinor())) return order;
  if (int order = CompareNumbers(a->GetMicro(), b->GetMicro())) return order;
  return CompareSpecials(a->GetSpecial(), b->GetSpecial());
}

bool Version::IsEqualTo(const IVersion* other) const { return CompareVersions(this, other) == 0; }
bool Version::IsGreaterThan(const IVersion* other) const { return CompareVersions(this, other) > 0; }
bool Version::IsLessThan(const IVersion* other) const { return CompareVersions(this, other) < 0; }

void Version::Describe(kadrel::data::IZKStringAppender* out) const {
  if (m_special == nullptr)
    kadrel::util::Format(out, "%d.%d.%d", m_major, m_minor, m_micro);
  else
    kadrel::util::Format(out, "%d.%d.%d.%@", m_major, m_minor, m_micro, m_special.Get());
}

}  // namespace quaxo::extension
