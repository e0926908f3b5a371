/*
 * Checks versions and version ranges from text to behaviour: parsing, the exact messages of
 * refusals, the log lines on the way, ordering, containment and the text form. Tables give the
 * inputs; FailureOf turns a raised exception into its message, and Text turns a parsed object back
 * into a string, so that rows compare plain text. Parsing has three outcomes that the tests keep
 * apart: an object, a null result, and a ZKIllegalArgument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../CapturingLog.h"
#include "Extension/IBound.h"
#include "Extension/Version.h"
#include "Extension/VersionParser.h"
#include "Extension/VersionRange.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::extension {
namespace {

using kadrel::data::StringFromUTF8;

// The string is copied out of the described object, so the result does not depend on how long that
// object lives.
std::string Text(const kadrel::IZKType* object) { return kadrel::data::DescribeToString(object)->UTF8String(); }

// The message of the ZKIllegalArgument that parsing raises, or "" when it raises nothing.
template <class Parse>
std::string FailureOf(Parse parse, const char* text) {
  // Only ZKIllegalArgument is turned into text; another exception leaves the helper and fails the
  // test. A null parse result also gives "", so this helper cannot tell it from success.
  try {
    parse(StringFromUTF8(text));
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    return error.Message()->UTF8String();
  }
  return "";
}

TEST(VersionTest, ParsesTextsIntoTheirNumbersAndSpecialText) {
  kadrel::base::AutoReleasePoolScope pool;
  // Missing parts become 0. The nine-digit limit is on the value, not on the length:
  // "0000000000007" has thirteen digits and still reads as 7.
  struct Case {
    const char* text;
    const char* described;
  } cases[] = {
      {"1", "1.0.0"},
      {"1.2", "1.2.0"},
      {"1.2.3", "1.2.3"},
      {"1.2.3.beta-2", "1.2.3.beta-2"},
      {"999999999", "999999999.0.0"},
      {"0000000000007", "7.0.0"},
      {"1.2.3.a b", "1.2.3.a b"},
  };
  for (const Case& c : cases) {
    IVersion* version = ParseVersion(StringFromUTF8(c.text));
    ASSERT_NE(version, nullptr) << c.text;
    EXPECT_EQ(Text(version), c.described) << c.text;
  }
  IVersion* parsed = ParseVersion(StringFromUTF8("1.2.3"));
  EXPECT_TRUE(parsed->IsEqualTo(Version::New(1, 2, 3, nullptr)));
  // A version without special text answers null here, not an empty string.
  EXPECT_EQ(parsed->GetSpecial(), nullptr);
  // A text that starts with a letter gives null without an exception, unlike ".1" or "", which
  // raise. Callers have to handle both.
  EXPECT_EQ(ParseVersion(StringFromUTF8("x1.0")), nullptr);
  EXPECT_EQ(ParseVersionRange(StringFromUTF8("x1.0")), nullptr);
}

TEST(VersionTest, RefusesMalformedVersionTexts) {
  kadrel::base::AutoReleasePoolScope pool;
  auto parse = [](const kadrel::data::IZKString* text) { ParseVersion(text); };
  // Positions count from 0 in the whole text, so the x of "1.0x" is at 3. A text that merely ends
  // too early has no wrong symbol to point at and gets the "Invalid version declaration" message
  // instead. Messages are compared whole, punctuation included.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1000000000", "A version part may only have up to 9 digits (0 - 999999999)"},
      {"1.1000000000", "A version part may only have up to 9 digits (0 - 999999999)"},
      {"1.x", "Wrong symbol at pos 2 ('x) for version declaration '1.x'"},
      {"1.0x", "Wrong symbol at pos 3 ('x) for version declaration '1.0x'"},
      {".1", "Wrong symbol at pos 0 ('.) for version declaration '.1'"},
      {"1..2", "Wrong symbol at pos 2 ('.) for version declaration '1..2'"},
      {"1.2.3.rc.1", "Wrong symbol at pos 8 ('.) for version declaration '1.2.3.rc.1'"},
      {"1.2.3..", "Wrong symbol at pos 6 ('.) for version declaration '1.2.3..'"},
      {"1.2.3.", "Invalid version declaration '1.2.3.'"},
      {"1.", "Invalid version declaration '1.'"},
      {"1.2.", "Invalid version declaration '1.2.'"},
      {"", "Invalid version declaration ''"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOf(parse, c.text), c.message) << c.text;
}

TEST(VersionTest, LogsTheCharacterWhereADigitWasExpected) {
  kadrel::base::AutoReleasePoolScope pool;
  // Logging and raising are independent: "x1.0" logs and returns null, "1.0x" logs and raises, and
  // "1..0" raises without a log line. In these rows a misplaced dot or bracket is not logged, but
  // a letter or a space is.
  struct Case {
    const char* text;
    const char* line;  // "" for none
  } cases[] = {
      {"x1.0", "ERROR Wrong symbol 'x' in version: Must be a number"},
      {"1.0x", "ERROR Wrong symbol 'x' in version: Must be a number"},
      {"1..0", ""},
      {"[1.0, 2.0]", "ERROR Wrong symbol ' ' in version: Must be a number"},
      {"[1.0,]", ""},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that lines of an earlier row cannot satisfy or spoil this one.
    zorbel::test::LogCapture log;
    // The exception is dropped because this test looks at the log alone; the messages have their
    // own tests.
    try {
      ParseVersionRange(StringFromUTF8(c.text));
    } catch (const kadrel::base::ZKIllegalArgument&) {
    }
    std::vector<std::string> expected;
    if (*c.line != '\0') expected.push_back(c.line);
    EXPECT_EQ(log->Lines(), expected) << c.text;
  }
}

TEST(VersionTest, RefusesNumbersOutsideTheirRangeAtConstruction) {
  kadrel::base::AutoReleasePoolScope pool;
  // The parts are checked in order and the first bad one is reported: with 0, 1000000000, -1 the
  // message is about the second part, not the negative third.
  auto failure = [](int32_t major, int32_t minor, int32_t micro) -> std::string {
    try {
      Version::New(major, minor, micro, nullptr);
    } catch (const kadrel::base::ZKIllegalArgument& error) {
      return error.Message()->UTF8String();
    }
    return "";
  };
  EXPECT_EQ(failure(-1, 0, 0), "A version part may not be negative: -1");
  EXPECT_EQ(failure(0, 1000000000, -1), "A version part may only have up to 9 digits (0 - 999999999): 1000000000");
  EXPECT_EQ(failure(999999999, 0, 999999999), "");
}

TEST(VersionTest, OrdersByNumbersThenBySpecialText) {
  kadrel::base::AutoReleasePoolScope pool;
  // Each text orders strictly before the next one.
  const char* ascending[] = {"1.0.0",   "1.0.0.beta", "1.0.0.rc", "1.2.3", "1.2.3.a",        "1.2.3.aa",
                             "1.2.3.b", "1.9",        "1.10",     "2",     "2.0.0.\xC3\xA9", "2.0.0.\xF0\x9F\x98\x80"};
  const int count = sizeof(ascending) / sizeof(ascending[0]);
  // Every pair is tried in both directions and against itself, 12 x 12 in all, so the three
  // comparisons must agree with the list positions and with each other.
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      IVersion* a = ParseVersion(StringFromUTF8(ascending[i]));
      IVersion* b = ParseVersion(StringFromUTF8(ascending[j]));
      EXPECT_EQ(a->IsLessThan(b), i < j) << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(a->IsGreaterThan(b), i > j) << ascending[i] << " > " << ascending[j];
      EXPECT_EQ(a->IsEqualTo(b), i == j) << ascending[i] << " = " << ascending[j];
    }
  }
  // U+FF5E orders before U+1F600 in UTF-8 although its UTF-16 unit is the larger.
  EXPECT_TRUE(ParseVersion(StringFromUTF8("1.0.0.\xEF\xBD\x9E"))
                  ->IsLessThan(ParseVersion(StringFromUTF8("1.0.0.\xF0\x9F\x98\x80"))));
}

TEST(VersionTest, RangesContainTheirVersions) {
  kadrel::base::AutoReleasePoolScope pool;
  // A bare version is a lower bound with no upper one, so "5.0" contains 99.0.0. Special text
  // counts at the edges too: 1.0.0.a orders after 1.0.0 and is therefore inside "(1.0,2.0]",
  // although 1.0.0 is not.
  struct Case {
    const char* range;
    const char* version;
    bool contained;
  } cases[] = {
      {"[1.0,2.0)", "1.0.0", true},
      {"[1.0,2.0)", "1.9.9", true},
      {"[1.0,2.0)", "2.0.0", false},
      {"(1.0,2.0]", "2.0.0", true},
      {"(1.0,2.0]", "1.0.0", false},
      {"(1.0,2.0]", "1.0.0.a", true},
      {"5.0", "5.0.0", true},
      {"5.0", "99.0.0", true},
      {"5.0", "4.9.9", false},
      {"[10.0,12.0)", "11.2", true},
      {"[10.0,12.0)", "12.0", false},
      {"10.0", "11.0.0", true},
      {"[1.0.0.a,1.0.0.c]", "1.0.0.b", true},
      {"[1.0.0.a,1.0.0.c]", "1.0.0", false},
      {"[1.0.0.a b,2]", "1.0.0.a c", true},
  };
  for (const Case& c : cases) {
    IVersionRange* range = ParseVersionRange(StringFromUTF8(c.range));
    ASSERT_NE(range, nullptr) << c.range;
    EXPECT_EQ(range->Contains(ParseVersion(StringFromUTF8(c.version))), c.contained)
        << c.range << " contains " << c.version;
  }
}

TEST(VersionTest, DescribesRanges) {
  kadrel::base::AutoReleasePoolScope pool;
  EXPECT_EQ(Text(ParseVersionRange(StringFromUTF8("[1.0,2.0)"))), "[1.0.0,2.0.0)");
  EXPECT_EQ(Text(ParseVersionRange(StringFromUTF8("(1,2.0.0.x]"))), "(1.0.0,2.0.0.x]");
  IVersionRange* open = ParseVersionRange(StringFromUTF8("5.0"));
  // An open range is described by its lower bound alone, without brackets, and so reads like a
  // version.
  EXPECT_EQ(Text(open), "5.0.0");
  EXPECT_EQ(open->GetUpperBound(), nullptr);
  EXPECT_TRUE(open->GetLowerBound()->IsInclusive());
}

TEST(VersionTest, RefusesMalformedRanges) {
  kadrel::base::AutoReleasePoolScope pool;
  auto parse = [](const kadrel::data::IZKString* text) { ParseVersionRange(text); };
  // Positions refer to the whole range text, not to the version inside it: in "[1.0.0.a.b,2]" the
  // second dot of the special text is at 8. Too large a number keeps the plain version message,
  // with no position.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[1.0,]", "Wrong symbol at pos 5 (']) for ranged version declaration '[1.0,]'"},
      {"[,2.0]", "Wrong symbol at pos 1 (',) for ranged version declaration '[,2.0]'"},
      {"[1.0, 2.0]", "Wrong symbol at pos 5 (' ) for ranged version declaration '[1.0, 2.0]'"},
      {"[1.0,2.0]x", "Wrong symbol at pos 9 ('x) for ranged version declaration '[1.0,2.0]x'"},
      {"1.0,2.0", "Wrong symbol at pos 0 ('1) for ranged version declaration '1.0,2.0'"},
      {"[1.0,2.0", "Invalid ranged version declaration '[1.0,2.0'"},
      {"[1.0.0.,2]", "Wrong symbol at pos 7 (',) for ranged version declaration '[1.0.0.,2]'"},
      {"[1.0.0.a.b,2]", "Wrong symbol at pos 8 ('.) for ranged version declaration '[1.0.0.a.b,2]'"},
      {"[1.0.0.a(,2]", "Wrong symbol at pos 8 ('() for ranged version declaration '[1.0.0.a(,2]'"},
      {"[1,2[", "Wrong symbol at pos 4 ('[) for ranged version declaration '[1,2['"},
      {"[1000000000,2]", "A version part may only have up to 9 digits (0 - 999999999)"},
      {"[1..2,3]", "Wrong symbol at pos 3 ('.) for ranged version declaration '[1..2,3]'"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOf(parse, c.text), c.message) << c.text;
}

}  // namespace
}  // namespace quaxo::extension
