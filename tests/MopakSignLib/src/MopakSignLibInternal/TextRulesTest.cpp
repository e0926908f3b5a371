/*
 * Tests the plain text rules behind the signature document: cutting out elements and attributes,
 * rewriting them into the form that is digested, and converting Base64, hex and character
 * encodings. The rules work on strings without an XML parser, so many expected values are those of
 * the rule and not of XML. Most tests run a table of inputs through one or two functions. The last
 * two put the rules together into the canonical forms and the lookups of the document.
 */
#include "MopakSignLibInternal/TextRules.h"

#include <gtest/gtest.h>

#include "MopakSignLibInternal/SignatureDocument.h"

namespace mopaksign {
namespace {

TEST(TextRulesTest, TextBetweenTakesFirstOccurrencesAndFallsBackToTheWholeText) {
  // A missing start means from the beginning and a missing end means up to the end. In the fourth
  // case the attribute keeps "<a>" from matching, so the tag itself stays in the result.
  struct Case {
    std::string text, start, end, expected;
  } cases[] = {
      {"x<a>1</a><a>2</a>", "<a>", "</a>", "1"},
      {"no start</a>rest", "<a>", "</a>", "no start"},
      {"x<a>no end", "<a>", "</a>", "no end"},
      {"<a x=\"1\">v</a>", "<a>", "</a>", "<a x=\"1\">v"},
      {"", "<a>", "</a>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(textBetween(c.text, c.start, c.end), c.expected) << c.text;
}

TEST(TextRulesTest, GetAttributeMatchesTheFirstNameEvenAtTheEndOfALongerOne) {
  // The name is searched as plain text, so URI is found inside XURI and gives "b". Only double
  // quotes delimit a value; single quotes give an empty one, and a missing closing quote lets the
  // value run to the end.
  struct Case {
    std::string element, name, expected;
  } cases[] = {
      {"<Reference URI=\"a.txt\">", "URI", "a.txt"},
      {"<Reference XURI=\"b\" URI=\"a\">", "URI", "b"},
      {"<Reference URI=\"open", "URI", "open"},
      {"<Reference URI='a'>", "URI", ""},
      {"<Reference Id=\"[lib/a.js]7\" URI=\"b/a.js\">", "Id", "[lib/a.js]7"},
      {"<Reference>", "URI", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(getAttribute(c.element, c.name), c.expected) << c.element;
}

TEST(TextRulesTest, InterTagAndEmptyElementRules) {
  // Of the text between ">" and the next "<", these cases lose what starts with a space and keep a
  // line break with its indentation. Where no "<" follows, nothing is removed. An empty element is
  // expanded with the name of the tag it closes, and a "/>" without an open tag before it stays as
  // it is. The space in "<A B=\"1\" />" is kept in front of the ">".
  struct Case {
    std::string text, interTag, expanded;
  } cases[] = {
      {"<B> x<C/></B>", "<B><C/></B>", "<B> x<C></C></B>"},
      {"<a> text</a>", "<a></a>", "<a> text</a>"},
      {"<a>\n  <b/>", "<a>\n  <b/>", "<a>\n  <b></b>"},
      {"<a> tail without tag", "<a> tail without tag", "<a> tail without tag"},
      {"<A/>", "<A/>", "<A></A>"},
      {"<A B=\"1\"/>", "<A B=\"1\"/>", "<A B=\"1\"></A>"},
      {"<A B=\"1\" />", "<A B=\"1\" />", "<A B=\"1\" ></A>"},
      {"x/>y<A/>", "x/>y<A/>", "x/>y<A></A>"},
      {"<A><B/>c/>", "<A><B/>c/>", "<A><B></B>c/>"},
      {"/>/>", "/>/>", "/>/>"},
      {"a > b> c<d>", "a ><d>", "a > b> c<d>"},
      {"<a>\r\n <b>", "<a>\r\n <b>", "<a>\r\n <b>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(removeInterTagText(c.text), c.interTag) << c.text;
    EXPECT_EQ(expandEmptyElements(c.text), c.expanded) << c.text;
  }
  EXPECT_EQ(expandEmptyElements(removeInterTagText("<B> x<C/></B>")), "<B><C></C></B>");
}

TEST(TextRulesTest, RulesStayLinearOnThousandsOfElements) {
  std::string many;
  // This makes 1.6 million characters. A rule that started its search over for each element would
  // take quadratic time and show up as a very long run.
  for (int i = 0; i < 200000; ++i) many += "> /></a>";
  EXPECT_EQ(expandEmptyElements(removeInterTagText(many)).size() > 0, true);
}

TEST(TextRulesTest, Base64WrapsAndDecodesWithoutReportingDamage) {
  // 130 characters give two lines of 64 and one of 2, and the last line also ends in a line break.
  EXPECT_EQ(wrapBase64Lines(std::string(130, 'A')), std::string(64, 'A') + "\n" + std::string(64, 'A') + "\nAA\n");
  // Line breaks already in the text are taken out before wrapping.
  EXPECT_EQ(wrapBase64Lines("QU\r\nJD"), "QUJD\n");
  EXPECT_EQ(base64Decode("QUJD"), "ABC");
  EXPECT_EQ(base64Decode("QU\nJD\r\nRA=="), "ABCD");
  EXPECT_EQ(base64Decode(""), "");
  // Damage gives some prefix or nothing, never an error.
  EXPECT_LE(base64Decode("QUJD*!!!").size(), 3u);
  // Zero bytes and bytes above 127 show that neither direction treats the data as a C string or as
  // signed text.
  const unsigned char bytes[] = {0, 1, 2, 253, 254, 255};
  EXPECT_EQ(base64Decode(base64Encode(bytes, sizeof bytes)), std::string(reinterpret_cast<const char*>(bytes), 6));
}

TEST(TextRulesTest, HexRules) {
  std::string bytes(600, '\xab');
  // Output stops at 1020 digits, the text of 510 bytes, so the last 90 of the 600 are dropped
  // without an error.
  EXPECT_EQ(toHex(reinterpret_cast<const unsigned char*>(bytes.data()), 600).size(), 1020u);
  EXPECT_EQ(toHex(reinterpret_cast<const unsigned char*>(bytes.data()), 20).size(), 40u);
  EXPECT_EQ(toHex(reinterpret_cast<const unsigned char*>("\x01\xff"), 2), "01ff");
  EXPECT_EQ(toHex(nullptr, 0), "");
  struct Case {
    std::string text;
    int expected;
  } cases[] = {{"ff", 255}, {"1ff", 255}, {"0a", 10}, {" 7f", 127}, {"1g", 1}, {"zz", 0}, {"FF", 255}};
  for (const Case& c : cases) EXPECT_EQ(hexByteValue(c.text), c.expected) << c.text;
}

TEST(TextRulesTest, ConversionsAreStrict) {
  // The literal is split because a hex escape would otherwise take the following "a" as another
  // digit.
  EXPECT_EQ(wideToUtf8String(u"\u00e9a"),
            "\xc3\xa9"
            "a");
  EXPECT_EQ(utf8ToWideString("\xc3\xa9"
                             "a"),
            u"\u00e9a");
  // A cut-off sequence, and below it a lone surrogate, give an empty result and no replacement
  // character.
  EXPECT_EQ(utf8ToWideString("\xc3"), u"");
  EXPECT_EQ(wideToUtf8String(std::u16string(1, char16_t(0xD800))), "");
  EXPECT_EQ(utf8ToAnsiString("\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(utf8ToAnsiString("\xff"), "");
}

TEST(TextRulesTest, CanonicalSignedInfoHasThreeLineBreakRegimes) {
  // The surrounding element is cut away and the namespace is added to the start tag. Without the
  // legacy flag CR LF becomes LF and the indentation stays; with it the white space between the
  // tags goes too.
  const std::string text = "<signatures><SignedInfo>\r\n  <A/>\r\n</SignedInfo></signatures>";
  EXPECT_EQ(canonicalSignedInfo(text, false),
            "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n  <A></A>\n</SignedInfo>");
  EXPECT_EQ(canonicalSignedInfo(text, true),
            "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><A></A></SignedInfo>");
  // A lone CR stays outside the legacy form.
  EXPECT_EQ(canonicalSignedInfo("<SignedInfo>a\rb</SignedInfo>", false),
            "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">a\rb</SignedInfo>");
  // The Manifest form runs the rules before wrapping and ignores the legacy flag.
  EXPECT_EQ(canonicalManifest("<Manifest Id=\"PackageContents\">\r\n<R/> x</Manifest>"),
            "<Manifest xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"PackageContents\">\n<R></R> x</Manifest>");
  // The line break inside the value is removed here, unlike those in the two forms above.
  EXPECT_EQ(canonicalSignatureValue("<SignatureValue Id=\"PackageSignatureValue\">ab\ncd</SignatureValue>"),
            "<SignatureValue xmlns=\"http://www.w3.org/2000/09/xmldsig#\" "
            "Id=\"PackageSignatureValue\">abcd</SignatureValue>");
  // SignedInfo is digested with SHA-1, which gives 20 bytes, and the Manifest with SHA-256, which
  // gives 32.
  EXPECT_EQ(digestSignedInfo(text, false).size(), 20u);
  EXPECT_EQ(digestManifest(text).size(), 32u);
}

TEST(TextRulesTest, LookupsOfTheSignatureDocument) {
  const std::string legacyMethod = "<SignatureMethod Algorithm=\"http://www.w3.org/TR/xmldsig-core#rsa-sha1\"/>";
  // The legacy method is known by its exact spelling as an empty element. The same element with a
  // separate end tag does not count.
  ASSERT_EQ(legacyMethod.size(), 73u);
  EXPECT_TRUE(isLegacySignatureMethod("x" + legacyMethod));
  EXPECT_FALSE(isLegacySignatureMethod(
      "<SignatureMethod Algorithm=\"http://www.w3.org/TR/xmldsig-core#rsa-sha1\"></SignatureMethod>"));
  // The first DigestValue inside SignedInfo is taken, without its line breaks; the one before
  // SignedInfo is passed over.
  EXPECT_EQ(getSignedInfoDigestValue("<DigestValue>no</DigestValue><SignedInfo><DigestValue>ab\r\ncd</DigestValue>"
                                     "<DigestValue>x</DigestValue></SignedInfo>"),
            "abcd");
  EXPECT_EQ(getSignerCertificateText("<X509Certificate>outside</X509Certificate><KeyInfo><X509Certificate>inside"
                                     "</X509Certificate></KeyInfo>"),
            "inside");
  // The text is valid Base64 but decodes to three bytes that are no certificate, so there is no
  // key.
  EXPECT_EQ(getSignerPublicKey("<KeyInfo><X509Certificate>AAAA</X509Certificate></KeyInfo>"), nullptr);
}

}  // namespace
}  // namespace mopaksign
