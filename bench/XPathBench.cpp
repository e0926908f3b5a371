// Parsing a manifest-sized document and the lookups a manifest reader makes, through the XPath
// wrapper, against libxml2 alone on the same text.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <string>

#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace {

// About 20 KB: a manifest with 40 extensions and their dispatch information.
const std::string& Manifest() {
  // Built on the first call and kept, so both benchmarks parse the same text and pointers into it
  // stay valid.
  static const std::string text = [] {
    std::string xml = "<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"com.example\"><ExtensionList>";
    for (int i = 0; i < 40; ++i) xml += "<Extension Id=\"com.example.e" + std::to_string(i) + "\" Version=\"1.0\"/>";
    xml += "</ExtensionList><DispatchInfoList>";
    // Repeats the ids of the first list, so the lookup for e20 finds one entry here, whose menu
    // text is "Menu 20".
    for (int i = 0; i < 40; ++i)
      xml += "<Extension Id=\"com.example.e" + std::to_string(i) +
             "\"><DispatchInfo><Resources><MainPath>./index.html</MainPath></Resources><UI><Type>Panel</Type>"
             "<Menu>Menu " +
             std::to_string(i) +
             "</Menu><Geometry><Size><Height>300</Height><Width>250</Width>"
             "</Size></Geometry></UI></DispatchInfo></Extension>";
    return xml + "</DispatchInfoList></ExtensionManifest>";
  }();
  return text;
}

// An attribute, a path that matches 40 elements, and a predicate that picks one of 40. Each must
// match something, since both benchmarks use the first node without a check.
const char* const kLookups[] = {"/ExtensionManifest/@Version", "/ExtensionManifest/ExtensionList/Extension",
                                "/ExtensionManifest/DispatchInfoList/Extension[@Id='com.example.e20']"
                                "/DispatchInfo/UI/Menu/text()"};

void WrapperParseAndLookups(benchmark::State& state) {
  kadrel::base::AutoReleasePoolScope pool;
  // The size must equal the number of lookups, as must the bound of the loop below.
  const kadrel::data::IZKString* expressions[3];
  for (int i = 0; i < 3; ++i) expressions[i] = kadrel::data::StringFromUTF8(kLookups[i]);
  for (auto _ : state) {
    // Covers the objects of one round, while the expressions belong to the outer pool and are made
    // before timing starts.
    kadrel::base::AutoReleasePoolScope inner;
    // A new evaluator each round, so that parsing is part of the figure, as it is in the libxml2
    // loop.
    auto* evaluator = quaxo::xml::XPathEvaluator::New(Manifest().c_str());
    for (auto* expression : expressions)
      benchmark::DoNotOptimize(evaluator->Evaluate(expression)->GetFirstNode()->GetContent());
  }
}
BENCHMARK(WrapperParseAndLookups);

void Libxml2ParseAndLookups(benchmark::State& state) {
  for (auto _ : state) {
    xmlDocPtr document = xmlReadMemory(Manifest().data(), static_cast<int>(Manifest().size()), nullptr, "UTF-8",
                                       XML_PARSE_COMPACT | XML_PARSE_NONET);
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    context->node = xmlDocGetRootElement(document);
    for (const char* lookup : kLookups) {
      xmlXPathObjectPtr object = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(lookup), context);
      // The content is a copy the caller must free. For the second lookup it is empty, because
      // those elements carry only attributes.
      xmlChar* content = xmlNodeGetContent(object->nodesetval->nodeTab[0]);
      benchmark::DoNotOptimize(content);
      xmlFree(content);
      xmlXPathFreeObject(object);
    }
    // The order matters: results point to nodes of the document, so the objects and the context go
    // first and the document last.
    xmlXPathFreeContext(context);
    xmlFreeDoc(document);
  }
}
BENCHMARK(Libxml2ParseAndLookups);

}  // namespace

BENCHMARK_MAIN();
