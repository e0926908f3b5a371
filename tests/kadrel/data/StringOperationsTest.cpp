/*
 * Checks the string functions: splitting, searching, cutting, number parsing, trimming, replacing,
 * encoding and the mutable builders. Most tests feed short texts from a table of cases and compare
 * the result as UTF-8, so a new case is usually one more row. Two kinds of number parsing are told
 * apart, one that falls back to zero and one that throws. Several tests also pin whether a
 * function returns its argument or a new object, and what happens at the exact end of a string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CollectionTestSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/system/ZKSysError.h"

namespace kadrel::test {
namespace {

using namespace kadrel::data;

std::vector<std::string> Pieces(const char* text, const char* separator) {
  std::vector<std::string> pieces;
  MutableList* list = Split(S(text), S(separator));
  for (int32_t i = 0; i < list->Count(); ++i) pieces.push_back(Text(list->ObjectAt(i)));
  return pieces;
}

using StringOperationsTest = PoolTest;

TEST_F(StringOperationsTest, Split) {
  struct Case {
    const char* text;
    const char* separator;
    std::vector<std::string> pieces;
  };
  // There is always one more piece than there are separators, so ",a," gives three pieces with
  // empty ones at both ends, and an empty text gives one empty piece.
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}},    {"", ",", {""}},       {",a,", ",", {"", "a", ""}},
      {"a--b--", "--", {"a", "b", ""}}, {"abc", "x", {"abc"}}, {"abc", "", {"abc"}},  // an empty separator ends at once
  };
  for (const Case& c : cases) EXPECT_EQ(Pieces(c.text, c.separator), c.pieces) << c.text << " / " << c.separator;
  EXPECT_THROW(Split(S("a"), nullptr), base::ZKNullPtr);
}

TEST_F(StringOperationsTest, Search) {
  EXPECT_EQ(RangeOf(S("hello"), S("lo")), (ZKRange{3, 2}));
  // A failed search gives position -1 and length 0. Callers must test the position, since an empty
  // match also has length 0.
  EXPECT_EQ(RangeOf(S("hello"), S("x")), (ZKRange{-1, 0}));
  // The match must lie wholly inside the range: "lo" starts at 3 but needs unit 4, which the range
  // of four units leaves out.
  EXPECT_EQ(RangeOfInRange(S("hello"), S("lo"), {0, 4}), (ZKRange{-1, 0}));
  EXPECT_EQ(RangeOfInRange(S("hello"), S("l"), {3, 2}), (ZKRange{3, 1}));
  EXPECT_EQ(RangeOfInRange(S("hello"), S(""), {2, 1}), (ZKRange{2, 0}));
  EXPECT_EQ(RangeOfInRange(S("hello"), S("hello!"), {0, 5}), (ZKRange{-1, 0}));
  // The range would end at 6, one past the five units, and is rejected instead of being shortened.
  EXPECT_THROW(RangeOfInRange(S("hello"), S("l"), {3, 3}), base::ZKOutOfRange);
  EXPECT_THROW(RangeOfInRange(S("hello"), nullptr, {0, 1}), base::ZKNullPtr);
  // A mutable string is read through its own units, a literal through windows of units.
  EXPECT_EQ(RangeOf(MutableCopy(S("aaab")), EmptyString()), (ZKRange{0, 0}));
  EXPECT_EQ(RangeOf(S(std::string(200, 'x').append("needle").c_str()), S("needle")), (ZKRange{200, 6}));

  EXPECT_TRUE(StartsWith(S("hello"), S("")));
  EXPECT_TRUE(StartsWith(S("hello"), S("he")));
  EXPECT_FALSE(StartsWith(S("he"), S("hello")));
  EXPECT_TRUE(EndsWith(S("hello"), S("llo")));
  EXPECT_FALSE(EndsWith(S("lo"), S("hello")));
  EXPECT_THROW(EndsWith(S("lo"), nullptr), base::ZKNullPtr);
  EXPECT_TRUE(IsEmpty(EmptyString()));
}

TEST_F(StringOperationsTest, PiecesAndFactories) {
  EXPECT_EQ(Text(Substring(S("hello"), {1, 3})), "ell");
  // A start equal to the length is allowed and gives an empty string; only 6, beyond the end,
  // throws.
  EXPECT_EQ(Text(SubstringFrom(S("hello"), 5)), "");
  EXPECT_EQ(Text(SubstringFrom(S("hello"), 2)), "llo");
  try {
    SubstringFrom(S("hello"), 6);
    ADD_FAILURE();
  } catch (const base::ZKOutOfRange& e) {
    EXPECT_STREQ(e.Message()->UTF8String(), "Index out of bounds 6  [0:5]");
  }
  EXPECT_EQ(Text(Concat(S("ab"), S("cd"))), "abcd");
  EXPECT_THROW(Concat(S("ab"), nullptr), base::ZKNullPtr);
  EXPECT_EQ(Text(StringWithFormat("%d-%s", 7, "x")), "7-x");
  EXPECT_EQ(Text(StringFromWide(u"w\u00e9")), "w\u00e9");
  EXPECT_EQ(StringFromChars(u"abc", 2)->Length(), 2);
  EXPECT_THROW(StringFromChars(u"abc", -1), base::ZKIllegalArgument);
  EXPECT_THROW(StringFromChars(nullptr, 1), base::ZKNullPtr);
  // A null pointer is accepted only together with a length of zero.
  EXPECT_EQ(StringFromChars(nullptr, 0)->Length(), 0);
  EXPECT_THROW(StringFromUTF8(nullptr), base::ZKNullPtr);
  // These two bytes begin a three-byte UTF-8 sequence that is cut off, and malformed input is
  // refused rather than replaced.
  EXPECT_THROW(StringFromUTF8Bytes("\xe2\x82", 2), base::ZKIllegalArgument);
  EXPECT_EQ(Text(DescribeToString(nullptr)), "(null)");
  MutableString* taken = MutableCopy(S("moved"));
  EXPECT_EQ(Text(TakeString(taken)), "moved");
  // TakeString moves the text out, so the source stays usable but is left empty.
  EXPECT_EQ(taken->Length(), 0);
}

// Built strings end in a zero unit even when their block held other bytes before: each case's
// string takes a block of the dirtied one's size, which the heap hands out again.
TEST_F(StringOperationsTest, BuiltStringsEndInAZeroUnit) {
  const IZKString* ten = S("ABCDEFGHIJ");
  const IZKString* thirty = S("abcdefghijabcdefghijabcdefghij");
  const IZKString* twenty = S("ABCDEFGHIJABCDEFGHIJ");
  const std::u16string wide(20, u'w');
  const std::pair<const char*, std::function<const IZKString*()>> cases[] = {
      {"Concat", [&] { return Concat(ten, ten); }},
      {"Substring",
       [&] {
         return Substring(thirty, {5, 20});
       }},
      {"ToLower", [&] { return ToLower(twenty); }},
      {"StringFromUTF8", [] { return StringFromUTF8("abcdefghijabcdefghij"); }},
      {"StringFromChars", [&] { return StringFromChars(wide.data(), 20); }},
  };
  for (const auto& [name, build] : cases) {
    void* dirty = std::malloc(64);
    // Filling with 0xff means that a builder which forgets its terminator leaves 0xffff behind the
    // text instead of a zero that happened to be there.
    std::memset(dirty, 0xff, 64);
    std::free(dirty);
    const IZKString* built = build();
    ASSERT_EQ(built->Length(), 20) << name;
    // Index 20 is one past the last of the 20 units, where the terminator belongs.
    EXPECT_EQ(built->WideCString()[20], 0) << name;
  }
}

TEST_F(StringOperationsTest, NumbersKeepTheirThirtyTwoBitMeaning) {
  struct Case {
    const char* text;
    int32_t intValue;
  };
  // Parsing skips leading blanks and stops at the first character that does not fit. "0x10"
  // therefore gives 0 in base ten, as only the "0" is read.
  const Case cases[] = {
      {"12abc", 12},
      {"abc", 0},
      {"  -42", -42},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},  // beyond the 32-bit long: saturates, as strtol does there
      {"4294967295", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999", 2147483647},
      {"0x10", 0},
      {"7\xc3\xa9", 7},  // the text ends at the first unit that is not ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(IntValue(S(c.text)), c.intValue) << c.text;

  EXPECT_EQ(ToInt(S("12abc"), 10), 12);
  EXPECT_EQ(ToInt(S("ff"), 16), 255);
  // Base 16 accepts the "0x" prefix, so this gives 16, unlike the base-ten case in the table.
  EXPECT_EQ(ToInt(S("0x10"), 16), 16);
  EXPECT_EQ(ToInt(S("4294967296"), 10), 2147483647);
  // ToInt throws when there is no digit at all, where IntValue returns 0. Text after the number is
  // accepted by both.
  EXPECT_THROW(ToInt(S("abc"), 10), system::ZKSysError);
  try {
    ToInt(S("abc"), 10);
  } catch (const system::ZKSysError& e) {
    EXPECT_STREQ(e.Message()->UTF8String(), "strtol() failed <0: N/A>");
  }
  // The digits lie beyond the 31 characters that are read.
  EXPECT_THROW(ToInt(S((std::string(31, ' ') + "5").c_str()), 10), system::ZKSysError);
  // With 30 blanks the digit is the 31st character and is still read; one more blank pushes it out
  // of reach.
  EXPECT_EQ(ToInt(S((std::string(30, ' ') + "5").c_str()), 10), 5);

  EXPECT_DOUBLE_EQ(DoubleValue(S("1.5e3x")), 1500.0);
  EXPECT_EQ(DoubleValue(S("x")), 0.0);
  EXPECT_DOUBLE_EQ(ToDouble(S("-0.25")), -0.25);
  // Too large a number is not an error here but becomes infinity.
  EXPECT_TRUE(std::isinf(ToDouble(S("1e999"))));
  EXPECT_THROW(ToDouble(S("x")), system::ZKSysError);
}

TEST_F(StringOperationsTest, TrimReplaceAndURLEncode) {
  IZKString* plain = S("x");
  // An immutable string with nothing to trim is returned as it is, without a copy.
  EXPECT_EQ(Trim(plain), plain);
  EXPECT_EQ(Text(Trim(S(" x "))), "x");
  EXPECT_EQ(Text(Trim(S("\t\r\n"))), "");
  EXPECT_EQ(Text(Trim(S("a b "))), "a b");
  MutableString* mutableText = MutableCopy(S("y"));
  IZKString* trimmed = Trim(mutableText);
  // A mutable string is copied even when nothing is trimmed, so later changes to it cannot alter
  // the result. The casts bring both pointers to a common base type for the comparison.
  EXPECT_NE(static_cast<IZKType*>(trimmed), static_cast<IZKType*>(mutableText));
  EXPECT_EQ(Text(trimmed), "y");

  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    const char* result;
    int64_t count;
  };
  // Inserted text is not searched again: "aaa" with "a" replaced by "aa" gives six letters after
  // three replacements. An empty search text matches nothing and returns 0.
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa", 3}, {"abcabc", "bc", "", "aa", 2},      {"abc", "x", "y", "abc", 0},
      {"abc", "", "y", "abc", 0},      {"a.b.c", ".", "--", "a--b--c", 2},
  };
  for (const Case& c : cases) {
    MutableString* text = MutableCopy(S(c.text));
    EXPECT_EQ(ReplaceAll(text, S(c.find), S(c.replacement)), c.count) << c.text;
    EXPECT_EQ(Text(text), c.result) << c.text;
  }

  // The flag decides only how a blank is written, as "+" or as "%20". Other bytes are encoded one
  // by one from the UTF-8 form with lowercase hex digits, so the accented letter takes two
  // escapes.
  EXPECT_EQ(Text(URLEncode("a b/\xc3\xa9", true)), "a+b%2f%c3%a9");
  EXPECT_EQ(Text(URLEncode("a b/\xc3\xa9", false)), "a%20b%2f%c3%a9");
  EXPECT_EQ(Text(URLEncode("AZaz09-._~!*", false)), "AZaz09-._~%21%2a");
  EXPECT_THROW(URLEncode(nullptr, false), base::ZKNullPtr);
}

TEST_F(StringOperationsTest, ToLowerUsesUnicodeCaseMapping) {
  EXPECT_EQ(Text(ToLower(S("HeLLo"))), "hello");
  // The letters outside ASCII must change as well, which a byte-wise conversion of the UTF-8 text
  // would miss.
  EXPECT_EQ(Text(ToLower(S("\xc3\x89T\xc3\x89"))), "\xc3\xa9t\xc3\xa9");  // ÉTÉ
  EXPECT_EQ(Text(ToLower(S("\xce\xa3\xce\x9f"))), "\xcf\x83\xce\xbf");    // ΣΟ
  EXPECT_EQ(Text(ToLower(EmptyString())), "");
}

}  // namespace
}  // namespace kadrel::test

namespace kadrel::test {
namespace {

TEST_F(StringOperationsTest, MutableStringHelpers) {
  data::MutableString* text = data::MutableCopy(S("a"));
  text->AppendString(S("bc"));
  text->AppendChar(u'\u00e9');
  text->AppendFormat("%d%s", 4, "!");
  // The expected text is split in two because a hex escape takes in every hex digit after it;
  // joined, the "4" would become part of the escape.
  EXPECT_EQ(Text(text),
            "abc\xc3\xa9"
            "4!");
  EXPECT_THROW(text->AppendString(nullptr), base::ZKNullPtr);
  impl::UTF16BuilderT<255> builder;
  builder.AppendCString("xy");
  EXPECT_EQ(Text(builder.NewString()), "xy");
  EXPECT_THROW(builder.AppendCString(nullptr), base::ZKNullPtr);
}

}  // namespace
}  // namespace kadrel::test
