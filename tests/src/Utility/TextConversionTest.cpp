/*
 * Checks conversion between UTF-8, UTF-16 and the runtime's narrow encoding, mainly at the edges:
 * buffers that are too small, missing buffers, surrogate pairs and embedded nulls.
 */
#include <gtest/gtest.h>

#include <string>

#include "Utility/TextConversion.h"

namespace {

using namespace quaxo::utility;

TEST(TextConversion, Utf8ToWideNeverWritesPastTheBuffer) {
  struct Case {
    std::string text;
    // Counted in char16_t units with the terminator, so "abc" needs 4.
    size_t size;
    // 0 when all the text fits, -2 when it was cut, -1 when there is no usable buffer.
    int result;
    std::u16string wide;
  };
  const Case cases[] = {
      {"abc", 4, 0, u"abc"},
      {"abc", 3, -2, u"ab"},
      {"", 1, 0, u""},
      {"gr\xC3\xBC\xC3\x9F", 5, 0, u"gr\u00FC\u00DF"},
      // U+1F600 is a surrogate pair: it goes whole or not at all.
      {"a\xF0\x9F\x98\x80", 4, 0, u"a\U0001F600"},
      {"a\xF0\x9F\x98\x80", 3, -2, u"a"},
      {"a\xF0\x9F\x98\x80z", 4, -2, u"a\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.size));
    char16_t buffer[16];
    // A known filler makes a write past the given size visible afterwards.
    for (char16_t& unit : buffer) unit = u'#';
    EXPECT_EQ(Utf8ToWide(c.text, buffer, c.size), c.result);
    EXPECT_EQ(std::u16string(buffer), c.wide);
    for (size_t i = c.size; i < 16; ++i) EXPECT_EQ(buffer[i], u'#') << i;
  }
  char16_t one = u'#';
  EXPECT_EQ(Utf8ToWide("abc", &one, 0), -1);
  EXPECT_EQ(one, u'#');
  EXPECT_EQ(Utf8ToWide("abc", nullptr, 4), -1);
}

TEST(TextConversion, WideToUtf8AndNarrow) {
  EXPECT_EQ(WideToUtf8(u"gr\u00FC\u00DF \U0001F600", -1), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(u"abcdef", 3), "abc");
  // An embedded null ends the text even though the length given is 5.
  EXPECT_EQ(WideToUtf8(u"ab\0cd", 5), "ab");
  EXPECT_EQ(WideToUtf8(u"abc", 0), "");
  EXPECT_EQ(WideToUtf8(nullptr, -1), "");
  // The program has not chosen a locale, so the runtime library's is "C".
  EXPECT_EQ(WideToNarrow(L"plain text"), "plain text");
  EXPECT_EQ(WideToNarrow(L""), "");
  // One character that cannot be converted empties the whole result; the leading "gr" is not kept.
  EXPECT_EQ(WideToNarrow(L"gr\u00FC\u00DF"), "");
}

}  // namespace
