/*
 * Checks that the five characters special to XML are replaced by entities and that other text,
 * including multi-byte UTF-8, passes through unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "Utility/XmlEscape.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace {

TEST(XmlEscape, TheFiveSpecialCharactersAndTextThatNeedsNone) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // Escaping does not recognise existing entities: "&amp;" becomes "&amp;amp;", so text must be
  // escaped exactly once.
  const Case cases[] = {
      {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;"},
      {"\"", "&quot;"},
      {"&", "&amp;"},
      {"'", "&apos;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"<a href=\"x?y=1&z=2\">it's</a>", "&lt;a href=&quot;x?y=1&amp;z=2&quot;&gt;it&apos;s&lt;/a&gt;"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
      {"plain text, no entities: 100% sure", "plain text, no entities: 100% sure"},
      {"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
  };
  // Opened before the loop so that it covers the strings each case creates.
  kadrel::base::AutoReleasePoolScope pool;
  for (const Case& c : cases)
    EXPECT_STREQ(quaxo::utility::XmlEscape(kadrel::data::StringFromUTF8(c.text))->UTF8String(), c.escaped) << c.text;
  EXPECT_THROW(quaxo::utility::XmlEscape(nullptr), kadrel::base::ZKNullPtr);
}

}  // namespace
