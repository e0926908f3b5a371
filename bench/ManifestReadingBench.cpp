// Reading and validating manifests against a bare libxml2 program parsing the same texts and
// making exactly the library's queries (bare::Reader), from memory and from the files. 1000
// generated manifests of version 7.0, about 2 KB each, one benchmark iteration for all of them.
// Goal: the library at most 1.5 times the bare program (aim: 1.2). Compare with the repetitions
// interleaved and paired:
//   build/bench/ManifestReadingBench --benchmark_repetitions=20
//     --benchmark_enable_random_interleaving=true --benchmark_format=json >reading.json
//   scripts/bench-ratios reading.json
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BareManifestReader.h"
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

// With 1000 manifests per iteration, a time in milliseconds reads directly as microseconds per
// manifest.
constexpr int kManifests = 1000;
// Used both to generate the manifests and to check what the readers found, so the two change
// together.
constexpr int kExtensions = 2;

// The host text goes directly after the element name, so it has to bring its own leading space: "
// Host=\"PHXS\"" gives a host-specific entry, and an empty string gives one without the attribute.
// The page is a file name without its extension.
std::string DispatchInfo(const std::string& host, const std::string& page) {
  return "      <DispatchInfo" + host +
         ">\n"
         "        <Resources>\n"
         "          <MainPath>./html/" +
         page +
         ".html</MainPath>\n"
         "          <ScriptPath Engine=\"jsx\">./jsx/host.jsx</ScriptPath>\n"
         "          <EngineCommandLine><Parameter>--enable-nodejs</Parameter></EngineCommandLine>\n"
         "        </Resources>\n"
         "        "
         "<Lifecycle><AutoVisible>true</AutoVisible><StartOn><Event>com.example.started</Event></StartOn></Lifecycle>\n"
         "        <UI>\n"
         "          <Type>Panel</Type>\n"
         "          <Menu Placement=\"top\">Example panel</Menu>\n"
         "          <Geometry><Size><Height>300</Height><Width>400</Width></Size>"
         "<MaxSize><Height>900</Height><Width>900</Width></MaxSize><MinSize><Height>100</Height><Width>100</Width></"
         "MinSize></Geometry>\n"
         "          <Icons><Icon Type=\"Normal\">./icons/n.png</Icon><Icon Type=\"RollOver\">./icons/r.png</Icon>"
         "<Icon Type=\"DarkNormal\">./icons/dn.png</Icon></Icons>\n"
         "        </UI>\n"
         "        <ExtensionData><Settings mode=\"compact\"/></ExtensionData>\n"
         "      </DispatchInfo>\n";
}

// A 7.0 manifest of about 2 KB with two extensions, the first with a host-specific dispatch info.
std::string Manifest(int index) {
  // The index makes each manifest distinct: 7 gives the bundle com.example.bundle7, version 1.0.7,
  // with the extensions com.example.bundle7.e0 and com.example.bundle7.e1.
  std::string bundle = "com.example.bundle" + std::to_string(index);
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" + bundle +
      "\" ExtensionBundleVersion=\"1.0." + std::to_string(index) + "\">\n  <ExtensionList>\n";
  for (int e = 0; e < kExtensions; ++e)
    text += "    <Extension Id=\"" + bundle + ".e" + std::to_string(e) + "\" Version=\"2.0\"/>\n";
  // PHXS is also the host name that the bare reader is given below, so the host list and the
  // host-specific dispatch info both concern it.
  text +=
      "  </ExtensionList>\n  <ExecutionEnvironment>\n    <HostList>\n      <Host Name=\"PHXS\" "
      "Version=\"[10.0,12.0)\"/>\n"
      "      <Host Name=\"OTHER\" Version=\"5.0\"/>\n    </HostList>\n"
      "    <LocaleList><Locale Code=\"All\"/></LocaleList>\n"
      "    <RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"11.0\"/></RequiredRuntimeList>\n"
      "  </ExecutionEnvironment>\n  <DispatchInfoList>\n";
  // The Ids are built exactly as in the ExtensionList above, so each declared extension has its
  // dispatch entry under the same Id.
  for (int e = 0; e < kExtensions; ++e) {
    text += "    <Extension Id=\"" + bundle + ".e" + std::to_string(e) + "\">\n";
    // Extension 0 gets two dispatch infos, the host-specific one first and the general one after
    // it. Extension 1 gets only the general one, so a manifest holds three in all.
    if (e == 0) text += DispatchInfo(" Host=\"PHXS\"", "host");
    text += DispatchInfo("", "index") + "    </Extension>\n";
  }
  return text + "  </DispatchInfoList>\n</ExtensionManifest>\n";
}

// The two vectors run in parallel: texts[i] is the content of the file at paths[i]. The benchmarks
// from memory and from files thus read the same manifests.
struct Corpus {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  Corpus() {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "zorbel-manifest-bench";
    // The folder has a fixed name, so what an earlier run left there is removed before the new
    // files are written.
    std::filesystem::remove_all(root);
    for (int i = 0; i < kManifests; ++i) {
      std::filesystem::path folder = root / ("bundle" + std::to_string(i)) / "quaxo";
      std::filesystem::create_directories(folder);
      texts.push_back(Manifest(i));
      paths.push_back((folder / "manifest.xml").string());
      // The stream is a temporary that is destroyed at the end of the statement, which flushes and
      // closes the file before the next one is written.
      std::ofstream(paths.back()) << texts.back();
    }
  }
};

Corpus& TheCorpus() {
  // Built at the first call. The benchmarks fetch it before their loops, so generating and writing
  // the files is not timed.
  static Corpus corpus;
  return corpus;
}

zorbel::test::FakeManifestContext* TheContext() {
  // One context serves the benchmarks of the library and is kept until the process ends. The null
  // log is installed before the context is made, so log output does not enter the timings.
  static zorbel::test::FakeManifestContext* context = [] {
    kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
    return new zorbel::test::FakeManifestContext();
  }();
  return context;
}

// Marks the run as failed when a manifest is invalid or has the wrong number of extensions, so
// that a reader which gives up early cannot pass for a fast one. It is called inside the timed
// loop, so these queries count as part of the reading. The manifest must not be null.
void CheckRead(benchmark::State& state, quaxo::extension::IExtensionManifest* manifest) {
  if (!manifest->IsValid() || manifest->GetExtensions()->Count() != kExtensions)
    state.SkipWithError("manifest not read");
}

void BM_ReadAndValidate(benchmark::State& state) {
  Corpus& corpus = TheCorpus();
  zorbel::test::FakeManifestContext* context = TheContext();
  for (auto _ : state) {
    for (int i = 0; i < kManifests; ++i) {
      // The pool covers one manifest, not the whole iteration, so the temporaries of 1000
      // manifests do not pile up. The manifest has to be checked before this scope closes.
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
      // Only the path is handed over here, so opening and reading the file falls within the
      // measured time, unlike in BM_ReadAndValidate.
      CheckRead(state, quaxo::extension::CreateExtensionManifestFromFile(
                           context, kadrel::data::StringFromUTF8(corpus.paths[i].c_str())));
    }
  }
  state.SetItemsProcessed(state.iterations() * kManifests);
}
BENCHMARK(BM_ReadAndValidateFromFiles)->Unit(benchmark::kMillisecond);

// The bare program on the same texts: parse and make the library's queries with the same
// expressions on the same context nodes (bare::Reader). "Compiled": its fixed expressions are
// compiled once, as the library compiles its interned ones.
void BareFromMemory(benchmark::State& state, bool compileFixed) {
  Corpus& corpus = TheCorpus();
  // Sets up libxml2's global state before timing starts, so the first parse does not bear that
  // cost. Later calls have no further effect.
  xmlInitParser();
  // One reader serves the whole run, so expressions it has compiled stay usable from one manifest
  // to the next.
  bare::Reader reader(bare::Host{"PHXS", "PHXS", "en_US"}, compileFixed);
  for (auto _ : state) {
    for (int i = 0; i < kManifests; ++i) {
      const std::string& text = corpus.texts[i];
      // Read returns the number of extensions it found. Comparing it with kExtensions holds the
      // bare program to the same count as CheckRead does the library.
      if (reader.Read(reader.Parse(text.c_str(), text.size())) != kExtensions) state.SkipWithError("manifest not read");
    }
  }
  // Average number of queries per manifest: 100,000 queries in 2 iterations give 100,000 / 2,000 =
  // 50. The cast keeps the division from dropping the fraction.
  state.counters["queries"] = reader.TakeQueryCount() / static_cast<double>(state.iterations() * kManifests);
  state.SetItemsProcessed(state.iterations() * kManifests);
}

// The same from the files: stat, bounded read, parse and the same queries.
void BareFromFiles(benchmark::State& state, bool compileFixed) {
  Corpus& corpus = TheCorpus();
  xmlInitParser();
  bare::Reader reader(bare::Host{"PHXS", "PHXS", "en_US"}, compileFixed);
  for (auto _ : state) {
    for (int i = 0; i < kManifests; ++i) {
      // The bound on the read is the library's own limit, so both sides work under the same
      // maximum file size.
      if (reader.Read(reader.ParseFile(corpus.paths[i].c_str(), quaxo::extension::kMaxManifestBytes)) != kExtensions)
        state.SkipWithError("manifest not read");
    }
  }
  state.SetItemsProcessed(state.iterations() * kManifests);
}

// A registered benchmark takes only the state, so these four wrappers fix the source of the text
// and the compile choice, and give each combination its own name in the results.
void BM_BareLibxml2(benchmark::State& state) { BareFromMemory(state, false); }
BENCHMARK(BM_BareLibxml2)->Unit(benchmark::kMillisecond);
void BM_BareLibxml2FromFiles(benchmark::State& state) { BareFromFiles(state, false); }
BENCHMARK(BM_BareLibxml2FromFiles)->Unit(benchmark::kMillisecond);
void BM_BareLibxml2Compiled(benchmark::State& state) { BareFromMemory(state, true); }
BENCHMARK(BM_BareLibxml2Compiled)->Unit(benchmark::kMillisecond);
void BM_BareLibxml2CompiledFromFiles(benchmark::State& state) { BareFromFiles(state, true); }
BENCHMARK(BM_BareLibxml2CompiledFromFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
