// Reading and validating manifests against libxml2 alone parsing the same texts and running the
// same XPath queries. 1000 generated manifests of about 2 KB, one benchmark iteration each.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Extension/ExtensionManifestFactory.h"
#include "Extension/IExtensionManifest.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"
#include "tests/support/ManifestServices.h"

namespace {


constexpr int kManifests = 1000;
constexpr int kExtensions = 2;

std::string DispatchInfo(const std::string& host, const std::string& page) {
  return "      <DispatchInfo" + host +
         ">\n"
         "        <Resources>\n"
         "          <MainPath>./html/" + page + ".html</MainPath>\n"
         "          <ScriptPath Engine=\"jsx\">./jsx/host.jsx</ScriptPath>\n"
         "          <EngineCommandLine><Parameter>--enable-nodejs</Parameter></EngineCommandLine>\n"
         "        </Resources>\n"
         "        <Lifecycle><AutoVisible>true</AutoVisible><StartOn><Event>com.example.started</Event></StartOn></Lifecycle>\n"
         "        <UI>\n"
         "          <Type>Panel</Type>\n"
         "          <Menu Placement=\"top\">Example panel</Menu>\n"
         "          <Geometry><Size><Height>300</Height><Width>400</Width></Size>"
         "<MaxSize><Height>900</Height><Width>900</Width></MaxSize><MinSize><Height>100</Height><Width>100</Width></MinSize></Geometry>\n"
         "          <Icons><Icon Type=\"Normal\">./icons/n.png</Icon><Icon Type=\"RollOver\">./icons/r.png</Icon>"
         "<Icon Type=\"DarkNormal\">./icons/dn.png</Icon></Icons>\n"
         "        </UI>\n"
         "        <ExtensionData><Settings mode=\"compact\"/></ExtensionData>\n"
         "      </DispatchInfo>\n";
}

// A 7.0 manifest of about 2 KB with two extensions, the first with a host-specific dispatch info.
std::string Manifest(int index) {
  std::string bundle = "com.example.bundle" + std::to_string(index);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" +
                     bundle + "\" ExtensionBundleVersion=\"1.0." + std::to_string(index) + "\">\n  <ExtensionList>\n";
  for (int e = 0; e < kExtensions; ++e)
    text += "    <Extension Id=\"" + bundle + ".e" + std::to_string(e) + "\" Version=\"2.0\"/>\n";
  text += "  </ExtensionList>\n  <ExecutionEnvironment>\n    <HostList>\n      <Host Name=\"PHXS\" Version=\"[10.0,12.0)\"/>\n"
          "      <Host Name=\"OTHER\" Version=\"5.0\"/>\n    </HostList>\n"
          "    <LocaleList><Locale Code=\"All\"/></LocaleList>\n"
          "    <RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"11.0\"/></RequiredRuntimeList>\n"
          "  </ExecutionEnvironment>\n  <DispatchInfoList>\n";
  for (int e = 0; e < kExtensions; ++e) {
    text += "    <Extension Id=\"" + bundle + ".e" + std::to_string(e) + "\">\n";
    if (e == 0) text += DispatchInfo(" Host=\"PHXS\"", "host");
    text += DispatchInfo("", "index") + "    </Extension>\n";
  }
  return text + "  </DispatchInfoList>\n</ExtensionManifest>\n";
}

struct Corpus {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  Corpus() {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "zorbel-manifest-bench";
    std::filesystem::remove_all(root);
    for (int i = 0; i < kManifests; ++i) {
      std::filesystem::path folder = root / ("bundle" + std::to_string(i)) / "quaxo";
      std::filesystem::create_directories(folder);
      texts.push_back(Manifest(i));
      paths.push_back((folder / "manifest.xml").string());
      std::ofstream(paths.back()) << texts.back();
    }
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

zorbel::test::FakeManifestContext* TheContext() {
  static zorbel::test::FakeManifestContext* context = [] {
    kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
    return new zorbel::test::FakeManifestContext();
  }();
  return context;
}

void CheckRead(benchmark::State& state, quaxo::extension::IExtensionManifest* manifest) {
  if (!manifest->IsValid() || manifest->GetExtensions()->Count() != kExtensions) state.SkipWithError("manifest not read");
}

void BM_ReadAndValidate(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  zorbel::test::FakeManifestContext* context = TheContext();
  for (auto _ : state) {
    for (int i = 0; i < kManifests; ++i) {
      kadrel::base::AutoReleasePoolScope pool;
      auto* manifest = quaxo::extension::CreateExtensionManifest(
          context, kadrel::data::StringFromUTF8(corpus.paths[i].c_str()), corpus.texts[i].c_str());
      CheckRead(state, manifest);
    }
  }
  state.SetItemsProcessed(state.iterations() * kManifests);
}
BENCHMARK(BM_ReadAndValidate)->Unit(benchmark::kMillisecond);

void BM_ReadAndValidateFromFiles(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  zorbel::test::FakeManifestContext* context = TheContext();
  for (auto _ : state) {
    for (int i = 0; i < kManifests; ++i) {
      kadrel::base::AutoReleasePoolScope pool;
      CheckRead(state, quaxo::extension::CreateExtensionManifestFromFile(
                           context, kadrel::data::StringFromUTF8(corpus.paths[i].c_str())));
    }
  }
  state.SetItemsProcessed(state.iterations() * kManifests);
}
BENCHMARK(BM_ReadAndValidateFromFiles)->Unit(benchmark::kMillisecond);

// One query as the reader makes it: the first node's string value, when there is one.
void Query(xmlXPathContextPtr context, xmlNodePtr node, const std::string& expression) {
  context->node = node;
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
  if (result != nullptr && result->nodesetval != nullptr && result->nodesetval->nodeNr > 0) {
    for (int n = 0; n < result->nodesetval->nodeNr; ++n) {
      xmlChar* text = xmlXPathCastNodeToString(result->nodesetval->nodeTab[n]);
      xmlFree(text);
    }
  }
  xmlXPathFreeObject(result);
}


void BM_BareLibxml2(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  xmlInitParser();
  for (auto _ : state) {
    for (int i = 0; i < kManifests; ++i) {
      xmlDocPtr document = xmlReadDoc(reinterpret_cast<const xmlChar*>(corpus.texts[i].c_str()), nullptr, "UTF-8",
                                      XML_PARSE_COMPACT | XML_PARSE_NONET);
      xmlXPathContextPtr context = xmlXPathNewContext(document);
      xmlNodePtr root = xmlDocGetRootElement(document);
      for (const char* expression : zorbel::test::kManifestDocumentQueries)
        Query(context, root, expression);
      std::string bundle = "com.example.bundle" + std::to_string(i);
      for (int e = 0; e < kExtensions; ++e) {
        std::string prefix = "/ExtensionManifest/DispatchInfoList/Extension[@Id='" + bundle + ".e" + std::to_string(e) + "']";
        Query(context, root, prefix + "/HostList");
        for (const std::string& which : {prefix + "/DispatchInfo[@Host='PHXS']", prefix + "/DispatchInfo[not(@Host)]"}) {
          context->node = root;
          xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(which.c_str()), context);
          if (found != nullptr && found->nodesetval != nullptr && found->nodesetval->nodeNr > 0) {
            xmlNodePtr element = found->nodesetval->nodeTab[0];
            for (const char* relative : zorbel::test::kManifestDispatchInfoQueries) Query(context, element, relative);
          }
          xmlXPathFreeObject(found);
        }
      }
      xmlXPathFreeContext(context);
      xmlFreeDoc(document);
    }
  }
  state.SetItemsProcessed(state.iterations() * kManifests);
}
BENCHMARK(BM_BareLibxml2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
