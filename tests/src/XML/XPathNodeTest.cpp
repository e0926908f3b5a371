// Node, attribute and invalid-object operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "XML/XPathAttr.h"
#include "XML/XPathInvalidNode.h"
#include "XML/XPathInvalidResult.h"
#include "XML/XPathNode.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKNumber.h"
#include "tests/src/XML/XPathTestSupport.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using quaxo::xml::IXPathNode;
using quaxo::xml::XPathEvaluator;
using quaxo::xml::XPathInvalidNode;
using zorbel::test::ManifestText;
using zorbel::test::NodeAt;
using zorbel::test::S;
using zorbel::test::Text;

// Evaluates from the document's start and gives the first node of the result. An empty selection
// or an expression that does not compile ends in an object that can still be called, so callers
// chain on without a null check.
IXPathNode* First(XPathEvaluator* evaluator, const char* expression) {
  return evaluator->Evaluate(S(expression))->GetFirstNode();
}

// The text is copied into a std::string before the pool closes, so the answer outlives the
// evaluator, node and string made inside the scope.
std::string Content(const char* xml, const char* expression) {
  AutoReleasePoolScope pool;
  auto* node = First(XPathEvaluator::New(xml), expression);
  EXPECT_TRUE(node->IsValid()) << expression;
  return Text(node->GetContent());
}

// A plain text() path over "x<!--c-->y" selects two text nodes, yet the content of the first is
// the joined "xy": the comment between them is passed over. With the predicate [2] the same
// document gives just "y", so joining must not happen once a single text node is picked out.
TEST(XPathNode, TheContentOfATextPathIsTheTextAndCDATAOfItsParent) {
  struct Case {
    const char* xml;
    const char* expression;
    const char* content;
  };
  const Case cases[] = {
      {"<a>x<!--c-->y</a>", "/a/text()", "xy"},
      {"<a>x<?pi p?>y</a>", "/a/text()", "xy"},
      {"<a>x<![CDATA[<c>]]></a>", "/a/text()", "x<c>"},
      {"<a><![CDATA[c]]>x</a>", "/a/text()", "cx"},
      {"<a>x<b>inner</b>y</a>", "/a/text()", "xy"},
      {"<a>x<!--c-->y</a>", "/a/text()[2]", "y"},
      {"<a>only</a>", "/a/text()", "only"},
      // An element gives all its descendant text, comments and instructions left out.
      {"<a>x<b>inner<![CDATA[!]]></b><!--c-->y</a>", "/a", "xinner!y"},
      {"<a><b/></a>", "/a/b", ""},
      {"<a v='1&amp;2'/>", "/a/@v", "1&2"},
      {"<a><!--note--></a>", "/a/comment()", "note"},
  };
  for (const Case& c : cases) EXPECT_EQ(Content(c.xml, c.expression), c.content) << c.xml << " " << c.expression;
}

// The counterpart of the content test above: here "./b/text()" over "x<!--c-->y" gives "x", the
// first selected node alone, with no joining of its neighbours.
TEST(XPathNode, AStringValueLookupGivesTheFirstSelectedNodesValue) {
  struct Case {
    const char* xml;
    const char* expression;  // from the root element
    const char* value;
  };
  const Case cases[] = {
      {"<a><b>x<!--c-->y</b></a>", "./b/text()", "x"},
      {"<a><b><![CDATA[<c>]]></b></a>", "./b/text()", "<c>"},
      {"<a><b>x<c>in</c>y</b></a>", "./b", "xiny"},
      {"<a><b t='1'>one</b><b t='2'>two</b></a>", "./b[@t='2']/text()", "two"},
      {"<a><b>one</b><b>two</b></a>", "./b/text()", "one"},
      {"<a><b v='1&amp;2'/></a>", "./b/@v", "1&2"},
      {"<a><b/></a>", "./b", ""},
      {"<a><b>Ã©tÃ©</b></a>", "./b/text()", "Ã©tÃ©"},
      // Nothing selected, no node set, or an expression that does not compile: null.
      {"<a><b/></a>", "./b/text()", nullptr},
      {"<a><b/></a>", "./c", nullptr},
      {"<a><b/></a>", "count(./b)", nullptr},
      {"<a><b/></a>", "./b[", nullptr},
  };
  for (const Case& c : cases) {
    // A pool for each case lets go of that case's document before the next one is parsed.
    AutoReleasePoolScope pool;
    auto* root = First(XPathEvaluator::New(c.xml), "/a");
    const kadrel::data::IZKString* value = root->EvaluateStringValue(S(c.expression));
    // Text() turns null into "<null>", which keeps an empty element ("") apart from an empty
    // selection (null).
    EXPECT_EQ(Text(value), c.value == nullptr ? "<null>" : c.value) << c.xml << " " << c.expression;
    // The direct lookup must agree with the long way through a result and its first node, the
    // failing expressions included. There both sides come out as "<null>".
    EXPECT_EQ(Text(value), Text(root->Evaluate(S(c.expression))->GetFirstNode()->GetStringValue()))
        << c.xml << " " << c.expression;
  }
  AutoReleasePoolScope pool;
  auto* root = First(XPathEvaluator::New("<a v='1'/>"), "/a");
  // A node from GetAttribute answers null even for ".", because it cannot serve as a context. The
  // invalid node below throws instead, so the two cases must stay distinct.
  EXPECT_EQ(root->GetAttribute(S("v"))->EvaluateStringValue(S(".")), nullptr);
  EXPECT_THROW(XPathInvalidNode::Instance()->EvaluateStringValue(S(".")), kadrel::base::ZKIllegalState);
}

TEST(XPathNode, TheFixturesMixedContentReadsWithoutCommentOrInstruction) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  auto* text = First(evaluator, "//Extension[@Id='com.example.two']//MainPath/text()");
  EXPECT_EQ(Text(text->GetContent()), "splittext & <more> end");
  EXPECT_EQ(Text(First(evaluator, "//Extension[@Id='com.example.two']//Menu/text()")->GetContent()), "Raw menu");
  // Without the predicate the first Menu in document order is taken, which is another element than
  // the one read above.
  EXPECT_EQ(Text(First(evaluator, "//Menu")->GetContent()), "One & Only <1>");
}

// Covers two kinds of attribute node that behave differently: one fetched with GetAttribute, which
// stands apart from the tree, and one selected by a path such as "/ExtensionManifest/@Version",
// which keeps its place in it.
TEST(XPathNode, AttributesAreFoundByNameOrGiveTheInvalidNode) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  auto* root = First(evaluator, "/ExtensionManifest");
  auto* version = root->GetAttribute(S("Version"));
  ASSERT_TRUE(version->IsValid());
  EXPECT_EQ(Text(version->GetName()), "Version");
  EXPECT_EQ(Text(version->GetStringValue()), "7.0");
  EXPECT_EQ(Text(version->GetContent()), "7.0");
  EXPECT_DOUBLE_EQ(version->GetDoubleValue()->Double(), 7.0);
  // The C string is a copy that belongs to the caller and has to be released with std::free, as is
  // done here and for Menu further down.
  char* copy = version->GetCString();
  EXPECT_STREQ(copy, "7.0");
  std::free(copy);
  // An attribute is no context and has no children, attributes or parent.
  EXPECT_FALSE(version->Evaluate(S("."))->IsValid());
  EXPECT_EQ(version->GetChildren(S("x"))->Count(), 0);
  EXPECT_EQ(version->GetAttribute(S("x")), XPathInvalidNode::Instance());
  EXPECT_EQ(version->GetParent(), XPathInvalidNode::Instance());
  // Written as try and catch rather than EXPECT_THROW so that the message can be compared too;
  // ADD_FAILURE catches the case where nothing is thrown.
  try {
    version->DumpNode();
    ADD_FAILURE() << "no exception";
  } catch (const kadrel::base::ZKUnsupportedOperation& error) {
    EXPECT_EQ(Text(error.Message()), "DumpNode can not be called on an attribute");
  }

  auto* missing = root->GetAttribute(S("Missing"));
  EXPECT_EQ(missing, XPathInvalidNode::Instance());
  EXPECT_EQ(missing->GetStringValue(), nullptr);
  // The invalid node answers an attribute lookup with itself, so a chain of lookups can run on
  // past a missing step and be tested once at its end.
  EXPECT_EQ(missing->GetAttribute(S("Version")), missing);
  // The value alone, as the attribute node gives it; null wherever the node would be invalid.
  EXPECT_EQ(Text(root->GetAttributeValue(S("Version"))), "7.0");
  EXPECT_EQ(root->GetAttributeValue(S("Missing")), nullptr);
  EXPECT_EQ(version->GetAttributeValue(S("x")), nullptr);
  EXPECT_EQ(missing->GetAttributeValue(S("Version")), nullptr);
  // An attribute selected by a path is a document node: it has its element as parent.
  auto* selected = First(evaluator, "/ExtensionManifest/@Version");
  EXPECT_EQ(Text(selected->GetName()), "Version");
  EXPECT_EQ(Text(selected->GetParent()->GetName()), "ExtensionManifest");
}

// Compares two routes to the same value, the direct attribute read and the XPath "@v". The rows
// cover what a direct read could miss: entities and character references ("1&amp;2&#65;&lt;" reads
// as 1&2A<), an empty value, tab and newline turned into spaces, text outside ASCII, and an
// attribute standing second or absent.
TEST(XPathNode, AttributeValuesReadAsXPathReadsThem) {
  const char* elements[] = {
      "<a v='plain'/>", "<a v='1&amp;2&#65;&lt;'/>", "<a v=''/>", "<a v='x\ty\nz'/>", "<a v='\xc3\xa9t\xc3\xa9'/>",
      "<a w='other'/>", "<a v='own' w='other'/>",
  };
  for (const char* element : elements) {
    AutoReleasePoolScope pool;
    auto* node = First(XPathEvaluator::New(element), "/a");
    // For the element that has only w both sides are null and compare as "<null>"; for v='' both
    // have to be empty strings instead.
    EXPECT_EQ(Text(node->GetAttributeValue(S("v"))), Text(node->EvaluateStringValue(S("@v")))) << element;
  }
}

TEST(XPathNode, ChildrenAreTheElementsOfThatNameInDocumentOrder) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  auto* list = First(evaluator, "/ExtensionManifest/ExtensionList");
  auto* extensions = list->GetChildren(S("Extension"));
  ASSERT_EQ(extensions->Count(), 3);
  const char* ids[] = {"com.example.one", "com.example.two", "com.example.three"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Text(NodeAt(extensions, i)->GetAttribute(S("Id"))->GetStringValue()), ids[i]);
  // Names are matched by case, so "extension" finds none of the three Extension elements.
  EXPECT_EQ(list->GetChildren(S("extension"))->Count(), 0);
  EXPECT_EQ(First(evaluator, "//Height")->GetChildren(S("Extension"))->Count(), 0);
  // Even the invalid node gives a list, an empty one, so Count() can be called without a null
  // check.
  EXPECT_EQ(XPathInvalidNode::Instance()->GetChildren(S("Extension"))->Count(), 0);
}

TEST(XPathNode, ValuesNumbersCopiesAndDumps) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  auto* height = First(evaluator, "//Height");
  EXPECT_EQ(Text(height->GetName()), "Height");
  EXPECT_DOUBLE_EQ(height->GetDoubleValue()->Double(), 300.0);
  EXPECT_DOUBLE_EQ(First(evaluator, "//Width")->GetDoubleValue()->Double(), 250.5);
  // Text that is no number reads as NaN, as in XPath's number(). It is neither an exception nor
  // the null that the invalid node gives.
  EXPECT_TRUE(std::isnan(First(evaluator, "//Type")->GetDoubleValue()->Double()));
  EXPECT_EQ(Text(height->DumpNode()), "<Height>300</Height>");
  // The dump holds the element's own tags as well as its children, so it can be parsed again as
  // XML.
  EXPECT_EQ(Text(First(evaluator, "//Size")->DumpNode()), "<Size><Height>300</Height><Width>250.5</Width></Size>");
  char* copy = First(evaluator, "//Menu")->GetCString();
  EXPECT_STREQ(copy, "One & Only <1>");
  std::free(copy);
  // Text nodes have no name in the document; "text" is the fixed name libxml2 gives them.
  EXPECT_EQ(Text(First(evaluator, "//Menu/text()")->GetName()), "text");
  // Two steps up from Height: first Size, then Geometry.
  EXPECT_EQ(Text(height->GetParent()->GetParent()->GetName()), "Geometry");
  // The root element's parent is the document; the document has none.
  auto* document = First(evaluator, "/ExtensionManifest")->GetParent();
  EXPECT_TRUE(document->IsValid());
  EXPECT_EQ(document->GetParent(), XPathInvalidNode::Instance());
}

// The invalid objects stand in for null. They are shared instances, so identity with Instance() is
// a valid test, and GetParent() leads back to the same node instead of ending in null.
TEST(XPathNode, TheInvalidObjectsAnswerNothingAndRefuseToEvaluate) {
  AutoReleasePoolScope pool;
  auto* node = XPathInvalidNode::Instance();
  EXPECT_FALSE(node->IsValid());
  EXPECT_EQ(node->GetName(), nullptr);
  EXPECT_EQ(node->GetParent(), node);
  EXPECT_EQ(node->GetContent(), nullptr);
  EXPECT_EQ(node->GetStringValue(), nullptr);
  EXPECT_EQ(node->DumpNode(), nullptr);
  EXPECT_EQ(node->GetCString(), nullptr);
  EXPECT_EQ(node->GetDoubleValue(), nullptr);
  EXPECT_EQ(kadrel::IZKType::RetainCount(node), 666);
  auto* result = quaxo::xml::XPathInvalidResult::Instance();
  EXPECT_FALSE(result->IsValid());
  EXPECT_EQ(result->GetNodes()->Count(), 0);
  EXPECT_EQ(result->GetFirstNode(), node);
  EXPECT_EQ(kadrel::IZKType::RetainCount(result), 666);
  // Node and result are both held through IXPathEvaluator, so one loop can check both refusals.
  // The messages are compared in full, their spelling included; correcting a word in the library
  // fails this test.
  const struct {
    quaxo::xml::IXPathEvaluator* object;
    const char* message;
  } refusals[] = {{node, "Can't evalute an invalide node."}, {result, "Can't evaluate an invalide result."}};
  for (const auto& refusal : refusals) {
    try {
      refusal.object->Evaluate(S("."));
      ADD_FAILURE() << "no exception";
    } catch (const kadrel::base::ZKIllegalState& error) {
      EXPECT_EQ(Text(error.Message()), refusal.message);
    }
  }
}

TEST(XPathNode, NodesNeedAnOwnerAContextAndANode) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New("<a/>");
  // A real root node from libxml2 is used, so that each call below lacks exactly one argument and
  // the exception can only come from that one.
  xmlNodePtr root = xmlDocGetRootElement(evaluator->Context()->doc);
  EXPECT_THROW(quaxo::xml::XPathNode::New(nullptr, evaluator->Context(), root), kadrel::base::ZKNullPtr);
  EXPECT_THROW(quaxo::xml::XPathNode::New(evaluator, nullptr, root), kadrel::base::ZKNullPtr);
  EXPECT_THROW(quaxo::xml::XPathNode::New(evaluator, evaluator->Context(), nullptr), kadrel::base::ZKNullPtr);
}

// In a libxml2 node set a namespace node is an xmlNs, not an xmlNode; the two structures share
// little beyond the type field. Name, content, children, attributes and parent must look at the
// type first, or they would read fields that are not there.
TEST(XPathNode, NamespaceNodesAreReadWithoutTakingThemForElements) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New("<s:a xmlns:s='urn:s'><s:b/></s:a>");
  auto* nodes = evaluator->Evaluate(S("//namespace::*"))->GetNodes();
  // The exact count is left open, since the built-in xml namespace is selected along with the
  // declared one for an element.
  ASSERT_GT(nodes->Count(), 0);
  for (int32_t i = 0; i < nodes->Count(); ++i) {
    IXPathNode* node = NodeAt(nodes, i);
    EXPECT_TRUE(node->IsValid());
    EXPECT_NE(node->GetName(), nullptr);
    EXPECT_NE(node->GetContent(), nullptr);
    EXPECT_NE(node->GetStringValue(), nullptr);
    EXPECT_EQ(node->GetChildren(S("b"))->Count(), 0);
    EXPECT_FALSE(node->GetAttribute(S("x"))->IsValid());
    IXPathNode* parent = node->GetParent();
    // A namespace node may have no valid parent, so the name is looked at only where there is one.
    if (parent->IsValid()) {
      EXPECT_GT(parent->GetName()->Length(), 0);
    }
  }
  auto* ns = evaluator->Evaluate(S("/*/namespace::s"))->GetFirstNode();
  EXPECT_EQ(Text(ns->GetName()), "s");
  EXPECT_EQ(Text(ns->GetStringValue()), "urn:s");
  // The parent of the namespace node is the element it was selected from, and its name comes
  // without the prefix: "a", not "s:a".
  EXPECT_EQ(Text(ns->GetParent()->GetName()), "a");
}

}  // namespace
