/*
 * Checks XPathLiteral by a round trip: texts go into an XML document as attribute values, and a
 * query built from each one's literal must find exactly the element that holds it. XmlEscape does
 * the quoting for the document and XPathLiteral for the query.
 */
#include <gtest/gtest.h>

#include <string>

#include "Extension/XPathLiteral.h"
#include "Utility/XmlEscape.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::extension {
namespace {

using kadrel::data::StringFromUTF8;

TEST(XPathLiteralTest, SelectsExactlyTheTextWhateverQuotesItHolds) {
  kadrel::base::AutoReleasePoolScope pool;
  // The texts must differ from each other, since each may match one element only. If the quotes in
  // "x' or '1'='1" ended the literal, the condition would hold for all eleven elements, decoy
  // included.
  const char* texts[] = {"plain", "it's", "say \"hi\"", "both ' and \"", "'", "\"", "'\"'\"", "x' or '1'='1", "", "]"};
  std::string document = "<r>";
  for (const char* text : texts) {
    document += "<e v=\"";
    document += quaxo::utility::XmlEscape(StringFromUTF8(text))->UTF8String();
    document += "\"/>";
  }
  document += "<e v=\"decoy\"/></r>";
  xml::IXPathEvaluator* evaluator = xml::XPathEvaluator::New(document.c_str());
  ASSERT_TRUE(evaluator->IsValid());
  for (const char* text : texts) {
    const kadrel::data::IZKString* literal = XPathLiteral(StringFromUTF8(text));
    kadrel::data::IZKList* nodes =
        evaluator->Evaluate(kadrel::data::StringWithFormat("/r/e[@v=%@]", literal))->GetNodes();
    ASSERT_EQ(nodes->Count(), 1) << text << " as " << literal->UTF8String();
    EXPECT_EQ(std::string(static_cast<xml::IXPathNode*>(nodes->ObjectAt(0))
                              ->GetAttribute(StringFromUTF8("v"))
                              ->GetStringValue()
                              ->UTF8String()),
              text);
  }
  EXPECT_EQ(std::string(XPathLiteral(StringFromUTF8("it's"))->UTF8String()), "\"it's\"");
  // A text with both kinds of quote fits in neither, so it is split at the apostrophe into three
  // pieces: a, ' and b"c.
  EXPECT_EQ(std::string(XPathLiteral(StringFromUTF8("a'b\"c"))->UTF8String()), "concat('a',\"'\",'b\"c')");
}

}  // namespace
}  // namespace quaxo::extension
