/*
 * Checks the text that an XPath expression selects from an XML string. The results fall into three
 * groups: the first node's value, an empty string when the document is readable but no node comes
 * back, and null when the document itself is not accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "Utility/XPathStringValue.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "tests/src/CapturingLog.h"

namespace {

const kadrel::data::IZKString* S(const char* text) { return kadrel::data::StringFromUTF8(text); }

std::string Value(const char* xml, const char* expression) {
  // Null XML is handed on as null so the table can cover it. A null expression raises an
  // exception, so it is tested by a direct call instead.
  const kadrel::data::IZKString* value =
      quaxo::utility::XPathStringValue(xml == nullptr ? nullptr : S(xml), S(expression));
  return value == nullptr ? "<null>" : value->UTF8String();
}

TEST(XPathStringValue, TheFirstNodesStringValueOrNullOrEmpty) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  const char* payload =
      "<response><preferences><proxyuser>u&amp;1</proxyuser><proxypassword>p</proxypassword>"
      "</preferences></response>";
  struct Case {
    const char* xml;
    const char* expression;
    const char* value;
  };
  // The wildcard case matches both children and yields the first, "u&1", with its entity decoded.
  // The count() case gives a number rather than a node, so it ends as an empty string.
  const Case cases[] = {
      {payload, "/response/preferences/proxyuser", "u&1"},
      {payload, "/response/preferences/proxypassword", "p"},
      {payload, "/response/preferences/*", "u&1"},
      {payload, "/response/preferences/missing", ""},
      {payload, "/response/preferences/proxyuser[", ""},
      {payload, "count(/response)", ""},
      {"<a b='1'/>", "/a/@b", "1"},
      {"not xml", "/a", "<null>"},
      {"", "/a", "<null>"},
      {nullptr, "/a", "<null>"},
      {"<!DOCTYPE a><a>x</a>", "/a", "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.xml, c.expression), c.value) << c.expression;
  EXPECT_THROW(quaxo::utility::XPathStringValue(S("<a/>"), nullptr), kadrel::base::ZKNullPtr);
}

}  // namespace
