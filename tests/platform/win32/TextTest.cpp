/*
 * Feeds fixed inputs to the text conversion, case mapping, collation and locale name calls and
 * compares results, and for most failures also the last error. Conversions follow the two-call
 * protocol: a first call with no buffer yields the size, a second fills a buffer of exactly that
 * size. One collation table serves two tests, so direct comparison and the byte order of sort keys
 * are held to the same answers. The last error is often cleared before a call that should fail, so
 * that an older code cannot pass for the expected one.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "win32posix/win32.h"

namespace {

// Lies outside the CSTR_ results 1 to 3 and marks the table rows in which the call itself must
// fail.
constexpr int kFailed = -1;

// MultiByteToWideChar over the whole text (explicit length) as a string, or the error code.
struct Widened {
  // Stays empty when error is set.
  std::u16string text;
  // 0 after a successful conversion. An empty input cannot succeed here, because an explicit
  // length of 0 is refused.
  DWORD error = 0;
};

// Takes a returned size of 0 as failure and reads the last error at once, before another call can
// replace it.
Widened Widen(UINT codePage, DWORD flags, const std::string& bytes) {
  Widened result;
  int size = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (size == 0) {
    result.error = GetLastError();
    return result;
  }
  result.text.resize(static_cast<size_t>(size));
  // The filling call must report the same count as the size query. With an explicit length no
  // terminator is counted or written, so the text's size is exactly the number of converted units.
  EXPECT_EQ(
      MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), result.text.data(), size),
      size);
  return result;
}

// Without MB_ERR_INVALID_CHARS malformed input still converts, with U+FFFD in place of the bad
// bytes; with the flag the whole call fails. The encoded surrogate ED A0 80 gives three U+FFFD,
// one for each byte, while the valid four-byte F0 9D 84 9E becomes two units, D834 DD1E.
TEST(MultiByteToWideChar, ConvertsUtf8ByTheWindowsRules) {
  struct Case {
    UINT codePage;
    DWORD flags;
    std::string bytes;
    std::u16string text;  // expected when error is 0
    DWORD error;
  } cases[] = {
      {CP_UTF8, 0, "plain", u"plain", 0},
      {CP_UTF8, 0, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", u"\u00e9t\u00e9 \u20ac", 0},
      {CP_UTF8, 0, "\xF0\x9D\x84\x9E", u"\U0001D11E", 0},
      {CP_UTF8, 0, std::string("a\0b", 3), std::u16string(u"a\0b", 3), 0},  // explicit length keeps zeros
      {CP_UTF8, 0,
       "a\xFF"
       "b",
       u"a\uFFFDb", 0},                                        // malformed: U+FFFD
      {CP_UTF8, 0, "a\xC3", u"a\uFFFD", 0},                    // cut sequence
      {CP_UTF8, 0, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", 0},  // encoded surrogate
      {CP_UTF8, 0, "\xC0\xAF", u"\uFFFD\uFFFD", 0},            // overlong '/'
      {CP_UTF8, MB_ERR_INVALID_CHARS, "ok \xC3\xA9", u"ok \u00e9", 0},
      {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", u"", ERROR_NO_UNICODE_TRANSLATION},
      {CP_UTF8, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", u"", ERROR_NO_UNICODE_TRANSLATION},
      {CP_UTF8, MB_PRECOMPOSED, "a", u"", ERROR_INVALID_FLAGS},
      {CP_ACP, MB_PRECOMPOSED, "\xC3\xA9", u"\u00e9", 0},  // the ANSI code page is UTF-8
      {CP_OEMCP, 0, "\xC3\xA9", u"\u00e9", 0},
      {1252, 0, "a", u"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // If a failing call set no error, this leaves 0 in got.error and the comparison below catches
    // it.
    SetLastError(0);
    Widened got = Widen(c.codePage, c.flags, c.bytes);
    EXPECT_EQ(got.error, c.error) << c.bytes;
    if (c.error == 0) {
      EXPECT_EQ(got.text, c.text) << c.bytes;
    }
  }
}

TEST(MultiByteToWideChar, LengthMinusOneCountsTheTerminatorAndShortBuffersFail) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
  // Filled with non-zero units, so the terminator that ends the string at out[2] must have been
  // written by the call.
  WCHAR out[3] = {u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, out, 3), 3);
  EXPECT_EQ(std::u16string(out), u"h\u00e9");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Argument sets that must be refused: a null text, a length of 0, a negative length other than
  // -1, a size without a buffer, and a negative size.
  struct Bad {
    const char* text;
    int length;
    WCHAR* out;
    int size;
  } bad[] = {
      {nullptr, -1, nullptr, 0}, {"a", 0, nullptr, 0}, {"a", -2, nullptr, 0}, {"a", 1, nullptr, 4}, {"a", 1, out, -1}};
  for (const Bad& b : bad) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, b.text, b.length, b.out, b.size), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// Flags are judged by the code page passed in, not by the encoding behind it: WC_NO_BEST_FIT_CHARS
// is refused for CP_UTF8 but accepted for CP_ACP, though both produce UTF-8. An unpaired surrogate
// becomes EF BF BD, the UTF-8 form of U+FFFD, unless WC_ERR_INVALID_CHARS turns it into a failure.
TEST(WideCharToMultiByte, ConvertsToUtf8ByTheWindowsRules) {
  struct Case {
    UINT codePage;
    DWORD flags;
    std::u16string text;
    std::string bytes;
    DWORD error;
  } cases[] = {
      {CP_UTF8, 0, u"\u00e9t\u00e9 \u20ac \U0001D11E", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", 0},
      {CP_UTF8, 0, std::u16string(u"a\0b", 3), std::string("a\0b", 3), 0},
      {CP_UTF8, 0, std::u16string(1, u'\xD800') + u"x", "\xEF\xBF\xBDx", 0},  // unpaired surrogate
      {CP_UTF8, 0, u"x" + std::u16string(1, u'\xDC00'), "x\xEF\xBF\xBD", 0},
      {CP_UTF8, WC_ERR_INVALID_CHARS, std::u16string(1, u'\xD800'), "", ERROR_NO_UNICODE_TRANSLATION},
      {CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", "", ERROR_INVALID_FLAGS},
      {CP_ACP, WC_NO_BEST_FIT_CHARS, u"\u00e9", "\xC3\xA9", 0},
      {437, 0, u"a", "", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    int size = WideCharToMultiByte(c.codePage, c.flags, c.text.data(), static_cast<int>(c.text.size()), nullptr, 0,
                                   nullptr, nullptr);
    if (c.error != 0) {
      EXPECT_EQ(size, 0);
      EXPECT_EQ(GetLastError(), c.error) << c.bytes;
      continue;
    }
    // Holds exactly the reported bytes, and std::string compares by length, so the case with an
    // embedded zero is checked to its end.
    std::string out(static_cast<size_t>(size), '\0');
    EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.text.data(), static_cast<int>(c.text.size()), out.data(), size,
                                  nullptr, nullptr),
              size);
    EXPECT_EQ(out, c.bytes);
  }
}

// With CP_UTF8 either a default character or a used-default pointer is enough to have the call
// refused, so each is tried alone.
TEST(WideCharToMultiByte, DefaultCharacterArgumentsFollowTheCodePage) {
  // Starts as TRUE so that the EXPECT_FALSE below holds only if a call has written to it.
  BOOL used = TRUE;
  char out[8];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, out, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, out, 8, "?", nullptr), 0);

  // For the ANSI code page they are allowed; the flag tells whether U+FFFD was put in.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", -1, out, 8, "?", &used), 3);
  EXPECT_FALSE(used);
  const WCHAR lone[] = {u'a', 0xD800, 0};
  // Five bytes: one for a, three for U+FFFD and one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, out, 8, nullptr, &used), 5);
  EXPECT_TRUE(used);

  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

// Gives the output as many units as the input, which suffices only because case mapping keeps the
// length. A mapping that grew would not fit, and the failure would show up as the marker text,
// which no case expects.
std::u16string Mapped(DWORD flags, const std::u16string& text) {
  std::u16string out(text.size(), u'\0');
  int length =
      LCMapStringW(0, flags, text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
  if (length == 0) return u"<failed>";
  out.resize(static_cast<size_t>(length));
  return out;
}

TEST(LCMapString, LowerAndUpperCaseOneToOneAsWindowsDoes) {
  struct Case {
    std::u16string text;
    std::u16string lower;
    std::u16string upper;
  } cases[] = {
      {u"Hello, World 42", u"hello, world 42", u"HELLO, WORLD 42"},
      {u"\u00c0\u00c9\u00ce \u00e0\u00e9\u00ee", u"\u00e0\u00e9\u00ee \u00e0\u00e9\u00ee",
       u"\u00c0\u00c9\u00ce \u00c0\u00c9\u00ce"},
      {u"\u03a3\u0391\u03a3", u"\u03c3\u03b1\u03c3", u"\u03a3\u0391\u03a3"},  // no final-sigma context rule
      {u"\u0130", u"i", u"\u0130"},                      // one unit stays one unit (the full mapping has two)
      {u"stra\u00dfe", u"stra\u00dfe", u"STRA\u00dfE"},  // no SS expansion
      {u"\U00010400", u"\U00010428", u"\U00010400"},     // supplementary letters map too
      {u"\u0416\u0436", u"\u0436\u0436", u"\u0416\u0416"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mapped(LCMAP_LOWERCASE, c.text), c.lower);
    EXPECT_EQ(Mapped(LCMAP_UPPERCASE, c.text), c.upper);
  }
  // An unpaired surrogate passes through.
  std::u16string lone(1, u'\xD801');
  // D801 is the first half of U+10400, used in the table above, but here no second half follows.
  // It must stay as it is and must not swallow the A, which is still lowered.
  EXPECT_EQ(Mapped(LCMAP_LOWERCASE, lone + u"A"), lone + u"a");
}

// Source and destination may be the same buffer. The count of 8 is seven characters plus the
// terminator, since length -1 includes it.
TEST(LCMapString, MapsInPlaceAndKeepsTheSizeProtocol) {
  WCHAR text[] = u"MiXeD \u00c9";
  EXPECT_EQ(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, text, -1, text, 8), 8);
  EXPECT_EQ(std::u16string(text), u"mixed \u00e9");
  EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", -1, nullptr, 0), 4);
  WCHAR small[2];
  SetLastError(0);
  // An explicit length of 3 needs three units and no terminator, one more than the buffer has.
  EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Lower and upper case exclude each other, and this is reported as a flag error although the
  // buffer is too small as well.
  EXPECT_EQ(LCMapStringW(0, LCMAP_LOWERCASE | LCMAP_UPPERCASE, u"abc", 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(LCMapStringW(0, LCMAP_LOWERCASE, nullptr, 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  WCHAR out[4];
  EXPECT_EQ(LCMapStringEx(u"tr-TR", LCMAP_UPPERCASE, u"abc", -1, out, 4, nullptr, nullptr, 0), 4);
  EXPECT_EQ(std::u16string(out), u"ABC");
  EXPECT_EQ(LCMapStringEx(u"zz-QQ", LCMAP_UPPERCASE, u"abc", -1, out, 4, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Turns the call's failure value 0 into kFailed, so that the table can state failures and
// orderings in one column. Both texts are passed with length -1 and so end at their first zero.
int Compare(const char16_t* locale, DWORD flags, const std::u16string& a, const std::u16string& b) {
  int result = CompareStringEx(locale, flags, a.c_str(), -1, b.c_str(), -1, nullptr, nullptr, 0);
  return result == 0 ? kFailed : result;
}

// One comparison, with expected either a CSTR_ result or kFailed. The locale may be null, so
// messages must not stream it directly.
struct CollationCase {
  const char16_t* locale;
  DWORD flags;
  std::u16string a;
  std::u16string b;
  int expected;
};

// The table is built on the first call and then shared by reference. Its file2 and file10 rows
// show what the digit flag changes: by characters 2 sorts after 1, so file2 is greater; by number
// 2 is less than 10.
const std::vector<CollationCase>& CollationCases() {
  static const std::vector<CollationCase> cases = {
      {u"en-US", 0, u"apple", u"Banana", CSTR_LESS_THAN},  // not code-unit order
      {u"en-US", 0, u"a", u"A", CSTR_LESS_THAN},
      {u"en-US", NORM_IGNORECASE, u"Hello", u"hELLO", CSTR_EQUAL},
      {u"en-US", NORM_IGNORECASE, u"r\u00e9sum\u00e9", u"RESUME", CSTR_GREATER_THAN},
      {u"en-US", NORM_IGNORECASE | NORM_IGNORENONSPACE, u"r\u00e9sum\u00e9", u"RESUME", CSTR_EQUAL},
      {u"en-US", NORM_IGNORENONSPACE, u"r\u00e9sum\u00e9", u"Resume", CSTR_LESS_THAN},  // case still counts
      {u"de-DE", 0, u"\u00e4pfel", u"Birne", CSTR_LESS_THAN},
      {u"sv-SE", 0, u"\u00e4pple", u"zebra", CSTR_GREATER_THAN},  // Swedish sorts \u00e4 after z
      {u"en-US", SORT_DIGITSASNUMBERS, u"file2", u"file10", CSTR_LESS_THAN},
      {u"en-US", 0, u"file2", u"file10", CSTR_GREATER_THAN},
      {u"", 0, u"b", u"a", CSTR_GREATER_THAN},
      {nullptr, 0, u"same", u"same", CSTR_EQUAL},
      {u"en_US", 0, u"a", u"b", CSTR_LESS_THAN},
      {u"no-such-locale-at-all", 0, u"a", u"b", kFailed},
      {u"zz-QQ", 0, u"a", u"b", kFailed},
  };
  return cases;
}

TEST(CompareStringEx, OrdersByTheLocalesCollation) {
  // The second round answers from the collators remembered by name and flags.
  for (int round = 0; round < 2; ++round)
    for (const CollationCase& c : CollationCases())
      EXPECT_EQ(Compare(c.locale, c.flags, c.a, c.b), c.expected) << (c.locale ? "" : "null") << " round " << round;

  SetLastError(0);
  // An unsupported flag bit must be reported as a flag error, apart from an unknown locale, which
  // is a parameter error.
  EXPECT_EQ(Compare(u"en-US", 0x40000000, u"a", u"b"), kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(Compare(u"zz-QQ", 0, u"a", u"b"), kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // With counts of 2 only ab is compared on both sides, so the differing third letters do not
  // matter.
  EXPECT_EQ(CompareStringEx(u"en-US", 0, u"abc", 2, u"abd", 2, nullptr, nullptr, 0), CSTR_EQUAL);
}

// The key of a text, or "failed".
std::string SortKeyOf(const char16_t* locale, DWORD flags, const std::u16string& text) {
  // For sort keys the returned size counts bytes, not wide units, which is why the key can live in
  // a std::string.
  int size = LCMapStringEx(locale, LCMAP_SORTKEY | flags, text.c_str(), -1, nullptr, 0, nullptr, nullptr, 0);
  if (size == 0) return "failed";
  // The filler is not zero, so the closing zero checked below must come from the call.
  std::string key(static_cast<size_t>(size), '\x7f');
  int written = LCMapStringEx(locale, LCMAP_SORTKEY | flags, text.c_str(), -1, reinterpret_cast<LPWSTR>(key.data()),
                              size, nullptr, nullptr, 0);
  EXPECT_EQ(written, size);
  EXPECT_EQ(key.back(), '\0');
  return key;
}

TEST(LCMapString, SortKeysOrderAsCompareStringExDoes) {
  for (const CollationCase& c : CollationCases()) {
    const std::string a = SortKeyOf(c.locale, c.flags, c.a);
    const std::string b = SortKeyOf(c.locale, c.flags, c.b);
    // Both keys would be the same marker text and compare as equal, so failing rows must leave
    // before the order is checked.
    if (c.expected == kFailed) {
      EXPECT_EQ(a, "failed");
      continue;
    }
    // Byte order, unsigned, as std::string compares.
    const int order = a.compare(b);
    EXPECT_EQ(order < 0    ? CSTR_LESS_THAN
              : order == 0 ? CSTR_EQUAL
                           : CSTR_GREATER_THAN,
              c.expected)
        << (c.locale ? "" : "null") << " flags " << c.flags;
  }
  // The 64 passed as size counts bytes for a sort key, so this array of 64 two-byte units has room
  // to spare.
  char16_t out[64];
  EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY, u"abc", -1, out, 2, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY | 0x40000000, u"abc", -1, out, 64, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY, u"abc", 0, out, 64, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A counted text stops at its length, as CompareStringEx's does.
  EXPECT_EQ(LCMapStringEx(u"en-US", LCMAP_SORTKEY, u"abd", 2, out, 64, nullptr, nullptr, 0),
            LCMapStringEx(u"en-US", LCMAP_SORTKEY, u"ab", -1, out, 64, nullptr, nullptr, 0));
}

TEST(CompareStringEx, KnowsWhichLocaleNamesAreValidAndIsSafeFromThreads) {
  EXPECT_TRUE(IsValidLocaleName(u"fr-FR"));
  EXPECT_TRUE(IsValidLocaleName(u"de"));
  EXPECT_TRUE(IsValidLocaleName(u"zh-Hans-CN"));
  EXPECT_TRUE(IsValidLocaleName(LOCALE_NAME_INVARIANT));
  EXPECT_FALSE(IsValidLocaleName(u"zz-QQ"));
  EXPECT_FALSE(IsValidLocaleName(u"not a locale"));
  EXPECT_FALSE(IsValidLocaleName(nullptr));

  // Odd and even steps switch between two locales, so the four threads keep asking for both
  // collations at the same time.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) EXPECT_EQ(Compare(i % 2 ? u"de-DE" : u"fr-FR", 0, u"a", u"b"), CSTR_LESS_THAN);
    });
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
