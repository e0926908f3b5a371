// The XPath layer (quaxo::xml) over any document, with the expressions the manifest reader
// evaluates and one expression from the input.
//
// Input: a document, or an expression, a zero byte and a document. Every node that an
// expression selects is read through every lookup of IXPathNode, and the manifest reader's
// relative expressions are evaluated at it, directly for their value and as results.
// Properties: nothing throws and nothing returns null where the interface promises an object;
// the document read in place reads, with the same error lines, as through libxml2's decoder.
// Limits: the input size and libxml2's XPath operation limit for the whole input, so one input
// stays fast.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libxml/parser.h>

#include "FuzzSupport.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "XML/XmlLibrary.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/util/Log.h"
#include "tests/support/ManifestServices.h"

namespace {

constexpr size_t kMaxInputBytes = 32 * 1024;
constexpr unsigned long kXPathOperationLimit = 200000;
// Nodes read per expression and in all, so that a document of many nodes stays fast.
constexpr int32_t kNodesPerExpression = 16;
constexpr int kNodesPerInput = 256;

using kadrel::data::IZKString;
using kadrel::data::StringFromUTF8;
using quaxo::xml::IXPathEvaluator;
using quaxo::xml::IXPathNode;
using quaxo::xml::IXPathResult;
using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;
using zorbel::fuzz::FormattingLog;

// Beyond the manifest reader's own document queries: the host-specific and per-extension forms
// it builds, a quoted id, and walks over every node.
const char* const kDocumentExpressions[] = {
    "/ExtensionManifest/@ExtensionBundleId",
    "/ExtensionManifest/@ExtensionBundleVersion",
    "/ExtensionManifest/@ExtensionBundleName",
    "/ExtensionManifest/ExecutionEnvironment/HostList/Host[@Name='APP']",
    "/ExtensionManifest/DispatchInfoList/Extension[1]/DispatchInfo[@Host='APP']",
    "/ExtensionManifest/DispatchInfoList/Extension[1]/DispatchInfo[not(@Host)]",
    "/ExtensionManifest/DispatchInfoList/Extension[1]/HostList",
    "/ExtensionManifest/DispatchInfoList/Extension[1]/HostList/Host[@Name='APP']",
    "/ExtensionManifest/DispatchInfoList/Extension[@Id=concat('a', \"'\", 'b')]/DispatchInfo",
    "//*",
    "//text()",
    "//@*",
};

// Beyond the reader's DispatchInfo queries, asked at every selected node.
const char* const kNodeExpressions[] = {
    "./DispatchInfo",
    "..",
};

std::string Text(const IZKString* string) { return string != nullptr ? string->UTF8String() : "(null)"; }

class Walker {
 public:
  explicit Walker(quaxo::xml::XPathEvaluator* document) : m_document(document) {}

  void EvaluateAll(const char* expression) { Read(m_document->Evaluate(StringFromUTF8(expression)), true); }
  void Evaluate(const IZKString* expression) { Read(m_document->Evaluate(expression), true); }

 private:
  void Read(IXPathResult* result, bool descend) {
    Check(result != nullptr, "Evaluate returned null");
    if (!result->IsValid()) return;
    kadrel::data::IZKList* nodes = result->GetNodes();
    Check(nodes != nullptr, "GetNodes returned null");
    Check(result->GetFirstNode() != nullptr, "GetFirstNode returned null");
    const int32_t count = nodes->Count() < kNodesPerExpression ? nodes->Count() : kNodesPerExpression;
    for (int32_t i = 0; i < count && m_nodesLeft > 0; ++i, --m_nodesLeft) {
      auto* node = dynamic_cast<IXPathNode*>(nodes->ObjectAt(i));
      if (node == nullptr) Fail("a result entry is not a node");
      ReadNode(node, descend);
    }
  }

  void ReadNode(IXPathNode* node, bool descend) {
    if (!node->IsValid()) return;
    node->GetName();
    IXPathNode* attribute = node->GetAttribute(StringFromUTF8("Id"));
    Check(attribute != nullptr, "GetAttribute returned null");
    const IZKString* id = node->GetAttributeValue(StringFromUTF8("Id"));
    Check((id != nullptr) == attribute->IsValid() && (id == nullptr || id->Equals(attribute->GetStringValue())),
          "GetAttributeValue differs from the attribute node");
    Check(node->GetParent() != nullptr, "GetParent returned null");
    Check(node->GetChildren(StringFromUTF8("Extension")) != nullptr, "GetChildren returned null");
    const IZKString* value = node->GetStringValue();
    node->GetContent();
    node->DumpNode();
    node->GetDoubleValue();
    if (char* copy = node->GetCString()) {
      if (value != nullptr && std::strcmp(copy, value->UTF8String()) != 0)
        Fail("GetCString differs from GetStringValue: " + std::string(copy) + " / " + Text(value));
      std::free(copy);
    }
    if (!descend) return;
    for (const char* expression : zorbel::test::kManifestDispatchInfoQueries) {
      const IZKString* text = StringFromUTF8(expression);
      const IZKString* direct = node->EvaluateStringValue(text);
      const IZKString* chained = node->Evaluate(text)->GetFirstNode()->GetStringValue();
      if ((direct == nullptr) != (chained == nullptr) || (direct != nullptr && !direct->Equals(chained)))
        Fail("EvaluateStringValue differs from the first node's value: " + Text(direct) + " / " + Text(chained));
      Read(node->Evaluate(text), false);
    }
    for (const char* expression : kNodeExpressions) Read(node->Evaluate(StringFromUTF8(expression)), false);
  }

  quaxo::xml::XPathEvaluator* m_document;
  int m_nodesLeft = kNodesPerInput;
};

// The document as libxml2 writes it back ("-" for none) and the lines the reading logged.
std::string Reading(xmlDocPtr (*parse)(const char*, const char*), const std::string& text) {
  static kadrel::impl::Immortal<FormattingLog> log(true);
  log.Get()->lines.clear();
  kadrel::util::IZKLog* previous = kadrel::util::DefaultLog();
  kadrel::util::SetDefaultLog(log.Get());
  xmlDocPtr document = parse(text.c_str(), "fuzz.xml");
  kadrel::util::SetDefaultLog(previous);
  std::string reading = "-";
  if (document != nullptr) {
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemory(document, &bytes, &size);
    reading.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    xmlFree(bytes);
    xmlFreeDoc(document);
  }
  for (const std::string& line : log.Get()->lines) reading += "\n" + line;
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* zero = size == 0 ? nullptr : std::memchr(bytes, 0, size);
  const std::string expression = zero != nullptr ? std::string(bytes, static_cast<const char*>(zero)) : std::string();
  const std::string document =
      zero != nullptr ? std::string(static_cast<const char*>(zero) + 1, bytes + size) : std::string(bytes, size);
  Check(
      Reading(quaxo::xml::ParseOutsideDocument, document) == Reading(quaxo::xml::ParseOutsideDocumentDecoded, document),
      "the document read in place reads otherwise than through the decoder");
  try {
    quaxo::xml::XPathEvaluator* evaluator = quaxo::xml::XPathEvaluator::New(document.c_str());
    Check(evaluator != nullptr, "XPathEvaluator::New returned null");
    if (!evaluator->IsValid()) return 0;
    evaluator->Context()->opLimit = kXPathOperationLimit;
    Walker walker(evaluator);
    if (zero != nullptr) {
      // An expression that is not UTF-8 never becomes a string, so it never reaches the layer.
      const IZKString* fuzzed = nullptr;
      try {
        fuzzed = kadrel::data::StringFromUTF8Bytes(expression.data(), static_cast<int32_t>(expression.size()));
      } catch (const kadrel::base::ZKException&) {
      }
      if (fuzzed != nullptr) walker.Evaluate(fuzzed);
    }
    for (const char* fixed : zorbel::test::kManifestDocumentQueries) walker.EvaluateAll(fixed);
    for (const char* fixed : kDocumentExpressions) walker.EvaluateAll(fixed);
  } catch (const kadrel::base::ZKException& e) {
    Fail("the XPath layer threw: " + Text(e.Message()));
  }
  return 0;
}
