// Evaluation over the manifest-like fixture, with libxml2's own evaluation and xmllint as the
// oracles for node counts and string values.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstdlib>
#include <string>

#include "XML/XPathException.h"
#include "XML/XPathInvalidResult.h"
#include "kadrel/base/AutoReleasePool.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/XML/XPathTestSupport.h"

namespace {

using kadrel::base::AutoReleasePool;
using kadrel::base::AutoReleasePoolScope;
using quaxo::xml::XPathEvaluator;
using zorbel::test::ManifestText;
using zorbel::test::S;
using zorbel::test::Text;

// The common form for answers from the wrapper and from libxml2, so that the two can be compared
// field by field.
struct Answer {
  int count;
  std::string first;  // string value of the first node, "" without nodes
};

// libxml2 itself, with the root element as the context node as the wrapper has it.
Answer LibxmlAnswer(const std::string& expression) {
  const std::string& text = ManifestText();
  xmlDocPtr document =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_COMPACT | XML_PARSE_NONET);
  EXPECT_NE(document, nullptr);
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  // Relative expressions such as "ExtensionList/Extension" start here; a new context has no node
  // of its own to start from.
  context->node = xmlDocGetRootElement(document);
  xmlXPathObjectPtr object = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
  Answer answer{0, ""};
  // The object is null when the expression fails, has another type for numbers, strings and
  // booleans, and may carry a null set when nothing matched. All of these leave the count at 0.
  if (object != nullptr && object->type == XPATH_NODESET && object->nodesetval != nullptr) {
    answer.count = object->nodesetval->nodeNr;
    if (answer.count > 0) {
      // The returned string belongs to the caller, so it is copied into the answer before it is
      // freed.
      xmlChar* value = xmlXPathCastNodeToString(object->nodesetval->nodeTab[0]);
      answer.first = reinterpret_cast<const char*>(value);
      xmlFree(value);
    }
  }
  // The result's node set points into the document, so the document is freed last.
  xmlXPathFreeObject(object);
  xmlXPathFreeContext(context);
  xmlFreeDoc(document);
  return answer;
}

// Within single quotes the shell takes every character literally except the quote itself. That one
// closes the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// xmllint --xpath of `expression` over the fixture file; false when xmllint fails.
bool Xmllint(const std::string& expression, std::string* output) {
  // std::system returns only a status, so the output goes through a file that each call
  // overwrites.
  std::string out = zorbel::test::TestRoot() + "/xmllint.out";
  std::string command = "xmllint --xpath " + ShellQuoted(expression) + " " + ShellQuoted(zorbel::test::ManifestPath()) +
                        " > " + ShellQuoted(out) + " 2>/dev/null";
  // On failure the caller's output string is left untouched.
  if (std::system(command.c_str()) != 0) return false;
  *output = zorbel::test::ReadTextFile(out);
  // Drops only the line end that xmllint adds, so a value made of spaces, such as the Icon text,
  // keeps them.
  if (!output->empty() && output->back() == '\n') output->pop_back();
  return true;
}

// Builds a new evaluator for each expression, so that no case can be influenced by an earlier one.
// The answer holds copies and stays usable after the pool is gone.
Answer WrapperAnswer(const std::string& expression) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  EXPECT_TRUE(evaluator->IsValid());
  auto* result = evaluator->Evaluate(S(expression.c_str()));
  EXPECT_TRUE(result->IsValid());
  Answer answer{result->GetNodes()->Count(), ""};
  // Read only when there are nodes, which leaves "" for an empty set just as the libxml2 side
  // does.
  if (answer.count > 0) answer.first = Text(result->GetFirstNode()->GetStringValue());
  return answer;
}

// Each expression is answered by the wrapper, by libxml2 directly and by hand; absolute ones also
// go to the xmllint program. A mistake shared by two of these would still show against the others.
TEST(XPathEvaluator, CountsAndStringValuesAgreeWithLibxml2AndXmllint) {
  struct Case {
    const char* expression;
    int count;          // worked out by hand
    const char* first;  // likewise
    bool absolute;      // xmllint starts at the document, so only absolute paths go to it
  };
  // The count covers all matching nodes, while the text is that of the first in document order.
  // "//Menu" finds 2 elements but "//Menu/text()" finds 3 text nodes, and both start with the same
  // decoded "One & Only <1>".
  const Case cases[] = {
      {"/ExtensionManifest/@Version", 1, "7.0", true},
      {"/ExtensionManifest/@ExtensionBundleId", 1, "com.example.bundle", true},
      {"/ExtensionManifest/ExtensionList/Extension", 3, "", true},
      {"/ExtensionManifest/ExtensionList/Extension/@Id", 3, "com.example.one", true},
      {"/ExtensionManifest/ExtensionList/*", 4, "", true},
      {"/ExtensionManifest/ExtensionList/Extension[last()]/@Id", 1, "com.example.three", true},
      {"//Extension[@Id=\"com.example.two\"]/@Version", 1, "2.0", true},
      {"//Host[@Name='OTHER']/@Version", 1, "5.0", true},
      {"//Menu", 2, "One & Only <1>", true},
      {"//Menu/text()", 3, "One & Only <1>", true},
      {"//StartOn/Event", 2, "a.b.c", true},
      {"//StartOn/Event[2]", 1, "d.e.f", true},
      {"//Extension[@Id='com.example.one']//Width", 1, "250.5", true},
      {"//MainPath", 2, "./index.html", true},
      {"/ExtensionManifest/DispatchInfoList/Extension[2]/DispatchInfo/Resources/MainPath", 1, "splittext & <more> end",
       true},
      {"//Icon", 1, "   ", true},
      {"//comment()", 1, " a comment ", true},
      {"//processing-instruction()", 1, "ignored", true},
      {"/Nothing", 0, "", true},
      {"//Extension[@Id='missing']", 0, "", true},
      {"ExtensionList/Extension", 3, "", false},
      {"DispatchInfoList/Extension/@Id", 2, "com.example.one", false},
      {".", 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Answer ours = WrapperAnswer(c.expression);
    Answer oracle = LibxmlAnswer(c.expression);
    EXPECT_EQ(ours.count, c.count);
    EXPECT_EQ(ours.count, oracle.count);
    EXPECT_EQ(ours.first, oracle.first);
    // For "." the value is the text of the whole root element, which the table does not spell out;
    // only the comparison with libxml2 covers it.
    if (std::string(c.expression) != ".") {
      EXPECT_EQ(ours.first, c.first);
    }
    if (!c.absolute) continue;
    std::string count;
    std::string value;
    // Wrapping the path in count() and string() makes xmllint print one plain value even for an
    // empty set: "/Nothing" gives 0 and an empty text.
    ASSERT_TRUE(Xmllint("count(" + std::string(c.expression) + ")", &count));
    ASSERT_TRUE(Xmllint("string(" + std::string(c.expression) + ")", &value));
    EXPECT_EQ(std::to_string(ours.count), count);
    EXPECT_EQ(ours.first, value);
  }
}

// A bad expression is not the same as a bad document: the result stays valid, has no nodes and
// leaves a report in the log.
TEST(XPathEvaluator, ExpressionsThatCannotBeEvaluatedGiveAValidResultWithoutNodes) {
  const char* expressions[] = {"//Extension[", "/ExtensionManifest/", "nosuchfunction()", "//@@Id", "$undefined"};
  for (const char* expression : expressions) {
    SCOPED_TRACE(expression);
    AutoReleasePoolScope pool;
    zorbel::test::LogCapture log;
    std::string ignored;
    // Confirms independently that the expression really cannot be evaluated.
    EXPECT_FALSE(Xmllint(expression, &ignored));
    auto* result = XPathEvaluator::New(ManifestText().c_str())->Evaluate(S(expression));
    EXPECT_TRUE(result->IsValid());
    EXPECT_EQ(result->GetNodes()->Count(), 0);
    // The first node of an empty result is an object that reports itself invalid, not a null
    // pointer, so calls can be chained without a check.
    EXPECT_FALSE(result->GetFirstNode()->IsValid());
    bool reported = false;
    // rfind with position 0 matches only at the start of the line, so this tests for a prefix.
    for (const std::string& line : log->Lines()) reported |= line.rfind("ERROR XPATH ", 0) == 0;
    EXPECT_TRUE(reported);
  }
}

TEST(XPathEvaluator, ResultsThatAreNoNodeSetHaveNoNodes) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  for (const char* expression : {"count(//Extension)", "string(/ExtensionManifest/@Version)", "1 = 1"}) {
    auto* result = evaluator->Evaluate(S(expression));
    EXPECT_TRUE(result->IsValid());
    EXPECT_EQ(result->GetNodes()->Count(), 0);
    EXPECT_FALSE(result->GetFirstNode()->IsValid());
    // A number, string or boolean offers no node to start from, so evaluating on such a result
    // gives an invalid one.
    EXPECT_FALSE(result->Evaluate(S("."))->IsValid());
  }
}

TEST(XPathEvaluator, TextThatIsNoDocumentGivesAnInvalidEvaluator) {
  // In order: null, empty, no markup, an unclosed element, a mismatched end tag, two root elements
  // and an entity that was never declared.
  const char* texts[] = {nullptr, "", "not xml", "<a>", "<a></b>", "<a/><b/>", "<a>&undeclared;</a>"};
  for (const char* text : texts) {
    // The trace message must not be built from a null pointer.
    SCOPED_TRACE(text == nullptr ? "(null)" : text);
    AutoReleasePoolScope pool;
    zorbel::test::LogCapture log;
    auto* evaluator = XPathEvaluator::New(text);
    EXPECT_FALSE(evaluator->IsValid());
    auto* result = evaluator->Evaluate(S("/a"));
    // Compared by address: an invalid evaluator hands out the one shared invalid result.
    EXPECT_EQ(result, quaxo::xml::XPathInvalidResult::Instance());
    EXPECT_FALSE(result->IsValid());
    EXPECT_EQ(result->GetNodes()->Count(), 0);
  }
}

TEST(XPathEvaluator, RelativeExpressionsFollowTheNodeTheyAreEvaluatedOn) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  // The same Id also occurs under ExtensionList, so the path names the parent list to pick the
  // element that has a DispatchInfo child.
  auto* extension = evaluator->Evaluate(S("//DispatchInfoList/Extension[@Id='com.example.one']"))->GetFirstNode();
  ASSERT_TRUE(extension->IsValid());
  EXPECT_EQ(Text(extension->Evaluate(S("DispatchInfo/Resources/MainPath"))->GetFirstNode()->GetStringValue()),
            "./index.html");
  EXPECT_EQ(Text(extension->Evaluate(S("@Id"))->GetFirstNode()->GetStringValue()), "com.example.one");
  // The evaluator is relative to the root element again afterwards.
  EXPECT_EQ(evaluator->Evaluate(S("ExtensionList/Extension"))->GetNodes()->Count(), 3);
  // DispatchInfo is a child of the extension and not of the root, so a match here would mean that
  // the context was still on the extension.
  EXPECT_EQ(evaluator->Evaluate(S("DispatchInfo"))->GetNodes()->Count(), 0);
  // A failing node evaluation also leaves the context where it was.
  zorbel::test::LogCapture log;
  // Evaluating a null expression on a node is logged and answered with an invalid result; no
  // exception reaches the caller.
  EXPECT_FALSE(extension->Evaluate(nullptr)->IsValid());
  EXPECT_TRUE(log->Has("ERROR Exception occured during XPath evaluation"));
  EXPECT_EQ(evaluator->Evaluate(S("ExtensionList/Extension"))->GetNodes()->Count(), 3);
}

// Fixed expressions (interned literals) are compiled once and reused: on every document and
// node they answer as their text does, and one that does not compile reports each time.
TEST(XPathEvaluator, FixedExpressionsAnswerAsTheirTextOnEveryDocument) {
  AutoReleasePoolScope pool;
  // Gives the shared expressions a different answer from the fixture: the ExtensionList path finds
  // 1 element here and 3 there.
  const char* small =
      "<ExtensionManifest><ExtensionList><Extension Id=\"a\"/></ExtensionList>"
      "<DispatchInfoList><Extension Id=\"a\"><Tag>x</Tag></Extension></DispatchInfoList></ExtensionManifest>";
  // The second round meets expressions that the first has already used, on newly created
  // documents.
  for (int round = 0; round < 2; ++round) {
    auto* fixture = XPathEvaluator::New(ManifestText().c_str());
    EXPECT_EQ(fixture->Evaluate(KADREL_LITERAL("/ExtensionManifest/ExtensionList/Extension"))->GetNodes()->Count(),
              LibxmlAnswer("/ExtensionManifest/ExtensionList/Extension").count);
    auto* other = XPathEvaluator::New(small);
    EXPECT_EQ(other->Evaluate(KADREL_LITERAL("/ExtensionManifest/ExtensionList/Extension"))->GetNodes()->Count(), 1);
    auto* extension = other->Evaluate(KADREL_LITERAL("/ExtensionManifest/DispatchInfoList/Extension"))->GetFirstNode();
    ASSERT_TRUE(extension->IsValid());
    EXPECT_EQ(Text(extension->Evaluate(KADREL_LITERAL("./Tag/text()"))->GetFirstNode()->GetStringValue()), "x");
    // The expression just matched on the extension node. From the fixture's root it must find
    // nothing, which shows that reuse carries no context node along.
    EXPECT_FALSE(fixture->Evaluate(KADREL_LITERAL("./Tag/text()"))->GetFirstNode()->IsValid());

    // A new capture for each round, so that a report from the first cannot satisfy the check in
    // the second.
    zorbel::test::LogCapture log;
    auto* broken = fixture->Evaluate(KADREL_LITERAL("//Extension["));
    EXPECT_TRUE(broken->IsValid());
    EXPECT_EQ(broken->GetNodes()->Count(), 0);
    bool reported = false;
    for (const std::string& line : log->Lines()) reported |= line.rfind("ERROR XPATH ", 0) == 0;
    EXPECT_TRUE(reported) << "round " << round;
  }
}

// A bound string is compared as text, whatever quotes or XPath it holds; the binding lasts for
// one evaluation, on the document, a node or a one-node result alike.
TEST(XPathEvaluator, VariablesSelectExactlyTheirStringForOneEvaluation) {
  AutoReleasePoolScope pool;
  // Includes both kinds of quote, an empty string and text that looks like XPath. Pasted between
  // single quotes, "x' or '1'='1" would make the condition true for all 12 elements; as a variable
  // it selects just one.
  const char* texts[] = {"plain", "it's", "say \"hi\"", "both ' and \"", "'", "\"", "'\"'\"", "x' or '1'='1",
                         "",      "]",    "$v"};
  // One element for each text above, with the double quotes written as entities, plus a decoy that
  // no text matches.
  auto* evaluator = XPathEvaluator::New(
      "<r><e v=\"plain\"/><e v=\"it's\"/><e v=\"say &quot;hi&quot;\"/><e v=\"both ' and &quot;\"/><e v=\"'\"/>"
      "<e v=\"&quot;\"/><e v=\"'&quot;'&quot;\"/><e v=\"x' or '1'='1\"/><e v=\"\"/><e v=\"]\"/><e v=\"$v\"/>"
      "<e v=\"decoy\"/></r>");
  ASSERT_TRUE(evaluator->IsValid());
  auto* root = evaluator->Evaluate(S("/r"));
  for (const char* text : texts) {
    const quaxo::xml::XPathVariable v{"v", S(text)};
    // The casts give the three objects one common type for the list. The path is absolute, so all
    // three contexts must give the same single element.
    for (quaxo::xml::IXPathEvaluator* context :
         {static_cast<quaxo::xml::IXPathEvaluator*>(evaluator), static_cast<quaxo::xml::IXPathEvaluator*>(root),
          static_cast<quaxo::xml::IXPathEvaluator*>(root->GetFirstNode())}) {
      auto* nodes = context->EvaluateWith(KADREL_LITERAL("/r/e[@v=$v]"), &v, 1)->GetNodes();
      ASSERT_EQ(nodes->Count(), 1) << text;
      EXPECT_EQ(Text(static_cast<quaxo::xml::IXPathNode*>(nodes->ObjectAt(0))->GetAttribute(S("v"))->GetStringValue()),
                text);
    }
  }
  const quaxo::xml::XPathVariable two[] = {{"a", S("plain")}, {"b", S("]")}};
  // Two variables in one expression: "plain" and "]" select one element each, hence 2.
  EXPECT_EQ(evaluator->EvaluateWith(S("e[@v=$a or @v=$b]"), two, 2)->GetNodes()->Count(), 2);

  zorbel::test::LogCapture log;
  // Neither binding is called "other", so the evaluation fails like any bad expression: a valid
  // result without nodes and a report in the log.
  auto* unbound = evaluator->EvaluateWith(KADREL_LITERAL("/r/e[@v=$other]"), two, 2);
  EXPECT_TRUE(unbound->IsValid());
  EXPECT_EQ(unbound->GetNodes()->Count(), 0);
  bool reported = false;
  for (const std::string& line : log->Lines()) reported |= line.rfind("ERROR XPATH ", 0) == 0;
  EXPECT_TRUE(reported);
  // Gone after its evaluation.
  EXPECT_EQ(evaluator->Evaluate(KADREL_LITERAL("/r/e[@v=$v]"))->GetNodes()->Count(), 0);

  const quaxo::xml::XPathVariable missing{"v", nullptr};
  // A variable without a string raises an exception on the evaluator, while the same call on a
  // node turns it into a log line and an invalid result.
  EXPECT_THROW(evaluator->EvaluateWith(S("e[@v=$v]"), &missing, 1), kadrel::base::ZKNullPtr);
  EXPECT_FALSE(root->GetFirstNode()->EvaluateWith(S("e[@v=$v]"), &missing, 1)->IsValid());
  EXPECT_TRUE(log->Has("ERROR Exception occured during XPath evaluation"));
}

// A thread's documents take turns with one XPath context: each starts as on a new one, whatever
// the one before did (errors, variables, a context node of its own), and a document still held
// keeps its own.
TEST(XPathEvaluator, EachDocumentStartsWithAFreshContext) {
  AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  // Made in the outer pool, so it stays alive while the documents of each round come and go.
  auto* held = XPathEvaluator::New("<held><y/><y/><y/></held>");
  for (int round = 0; round < 3; ++round) {
    AutoReleasePoolScope each;
    auto* first = XPathEvaluator::New("<a><x/><x/><z><x/></z></a>");
    auto* z = first->Evaluate(S("z"))->GetFirstNode();
    EXPECT_EQ(z->Evaluate(S("x"))->GetNodes()->Count(), 1);
    // Leaves an error behind on purpose, to show that it does not carry over to the next document.
    EXPECT_EQ(first->Evaluate(S("x["))->GetNodes()->Count(), 0);
    const quaxo::xml::XPathVariable v{"v", S("x")};
    // Of the root's three children, two are named x; the x inside z is not a child of the root, so
    // the count is 2.
    EXPECT_EQ(first->EvaluateWith(S("*[name()=$v]"), &v, 1)->GetNodes()->Count(), 2);
    // Drains the pool now rather than at the end of the round, so that the first document is let
    // go before the second is made.
    AutoReleasePool::Drain(each.Pool());
    auto* second = XPathEvaluator::New("<b><x/></b>");
    EXPECT_EQ(second->Evaluate(S("x"))->GetNodes()->Count(), 1);
    // A match would mean that the context still pointed at the first document.
    EXPECT_EQ(second->Evaluate(S("/a"))->GetNodes()->Count(), 0);
    // The variable bound for the first document must be unknown here, so the expression finds
    // nothing.
    EXPECT_EQ(second->Evaluate(S("*[name()=$v]"))->GetNodes()->Count(), 0);
    EXPECT_EQ(held->Evaluate(S("y"))->GetNodes()->Count(), 3);
  }
}

TEST(XPathEvaluator, AResultServesAsContextOnlyWithExactlyOneNode) {
  AutoReleasePoolScope pool;
  auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
  auto* one = evaluator->Evaluate(S("//StartOn"));
  EXPECT_EQ(Text(one->Evaluate(S("Event[2]"))->GetFirstNode()->GetStringValue()), "d.e.f");
  auto* two = evaluator->Evaluate(S("//StartOn/Event"));
  // With two nodes there is no single place to start from, so even "." gives the shared invalid
  // result.
  EXPECT_EQ(two->Evaluate(S(".")), quaxo::xml::XPathInvalidResult::Instance());
  auto* none = evaluator->Evaluate(S("/Nothing"));
  EXPECT_FALSE(none->Evaluate(S("."))->IsValid());
  // The refused evaluations above must not have moved the evaluator's own context away from the
  // root.
  EXPECT_EQ(evaluator->Evaluate(S("ExtensionList/Extension"))->GetNodes()->Count(), 3);
}

TEST(XPathEvaluator, NodesAndResultsKeepTheDocumentAlive) {
  AutoReleasePoolScope outer;
  quaxo::xml::IXPathNode* node;
  quaxo::xml::IXPathResult* result;
  {
    // The inner pool ends before the checks, so only the two retained references can still be
    // keeping the document. Each Retain is matched by a Release further down.
    AutoReleasePoolScope inner;
    auto* evaluator = XPathEvaluator::New(ManifestText().c_str());
    result = kadrel::IZKType::Retain(evaluator->Evaluate(S("//Event")));
    node = kadrel::IZKType::Retain(result->GetFirstNode());
  }
  EXPECT_EQ(Text(node->GetStringValue()), "a.b.c");
  EXPECT_EQ(Text(node->GetParent()->GetName()), "StartOn");
  EXPECT_EQ(result->GetNodes()->Count(), 2);
  // Released before the last evaluation, to show that a node on its own is enough to keep the
  // document usable.
  kadrel::IZKType::Release(result);
  EXPECT_EQ(Text(node->Evaluate(S("../Event[2]"))->GetFirstNode()->GetStringValue()), "d.e.f");
  kadrel::IZKType::Release(node);
}

TEST(XPathEvaluator, RequireValidEvaluatorRaisesWithTheMessage) {
  AutoReleasePoolScope pool;
  auto* valid = XPathEvaluator::New("<a/>");
  // A valid evaluator comes back as the same pointer, so the call can be used in place of its
  // argument, and the message plays no part.
  EXPECT_EQ(quaxo::xml::RequireValidEvaluator(valid, S("unused")), valid);
  // A null pointer and an evaluator over broken text must raise the same exception. The casts give
  // both one type for the list.
  for (quaxo::xml::IXPathEvaluator* evaluator :
       {static_cast<quaxo::xml::IXPathEvaluator*>(nullptr),
        static_cast<quaxo::xml::IXPathEvaluator*>(XPathEvaluator::New("<a"))}) {
    try {
      // Caught by hand rather than with EXPECT_THROW, because the message has to be compared with
      // the one passed in.
      quaxo::xml::RequireValidEvaluator(evaluator, S("Manifest is broken"));
      ADD_FAILURE() << "no exception";
    } catch (const quaxo::xml::XPathException& error) {
      EXPECT_EQ(Text(error.Message()), "Manifest is broken");
    }
  }
}

}  // namespace
