// ZorbelSetup (alone, and with ZorbelTerminate) with N installed extensions, against a bare
// libxml2 program that scans the same folder, stats each entry, finds and reads each manifest
// within the same bound, parses it and makes the library's queries (bare::Reader), and against
// the library's own manifest reader alone. Goal: set-up at most 1.3 times the bare program at
// 1,000 and 10,000 extensions, and growth from 1,000 to 10,000 within 3% of 10.
// BM_BareProgramKeeping is the bare program keeping what it read and handing out copies: the
// growth that set-up with teardown can be held to.
// BM_SetupAtInfo runs set-up at the log level 3 that scripts/run sets, writing the log file.
//
// Set-up writes the user's registry preferences and a log file, so run it isolated, with the
// repetitions interleaved so that the ratios pair runs made at the same time, and on one CPU:
// a virtual machine's CPUs can differ in speed by half, run after run.
//   taskset -c 2 tests/support/isolate build/bench/SetupBench --benchmark_repetitions=10
//     --benchmark_enable_random_interleaving=true --benchmark_format=json >setup.json
//   scripts/bench-ratios setup.json
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BareManifestReader.h"
#include "Extension/ExtensionManifestFactory.h"
#include "Extension/IExtensionManifest.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "Services/Zorbel/LocalizationService.h"
#include "Zorbel.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"

namespace {

int32_t g_registered = 0;

ZorbelErrorCode CountRegistration(const char*, const char*, ZorbelExtensionData*) {
  ++g_registered;
  return 0;
}
ZorbelErrorCode AcceptMenu(const char*, const char*, ZorbelMenuItem*) { return 0; }

std::string Manifest(int index) {
  std::string bundle = "com.bench.bundle" + std::to_string(index);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" +
         bundle + "\" ExtensionBundleVersion=\"1.0." + std::to_string(index) +
         "\">\n  <ExtensionList><Extension Id=\"" + bundle +
         ".panel\" Version=\"2.0\"/></ExtensionList>\n"
         "  <ExecutionEnvironment>\n    <HostList><Host Name=\"BenchHost\" Version=\"[1.0,3.0)\"/>"
         "<Host Name=\"Other\" Version=\"[5.0,6.0]\"/></HostList>\n"
         "    <LocaleList><Locale Code=\"All\"/></LocaleList>\n"
         "    <RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"11.0\"/></RequiredRuntimeList>\n"
         "  </ExecutionEnvironment>\n  <DispatchInfoList>\n    <Extension Id=\"" +
         bundle +
         ".panel\">\n      <DispatchInfo>\n"
         "        <Resources><MainPath>./html/index.html</MainPath>"
         "<EngineCommandLine><Parameter>--flag</Parameter></EngineCommandLine></Resources>\n"
         "        "
         "<Lifecycle><AutoVisible>true</AutoVisible><StartOn><Event>com.bench.start</Event></StartOn></Lifecycle>\n"
         "        <UI><Type>Panel</Type><Menu Placement=\"top\">Panel " +
         std::to_string(index) +
         "</Menu><Geometry><Size><Height>300</Height><Width>400</Width></Size></Geometry></UI>\n"
         "        <ExtensionData><Settings mode=\"compact\"/></ExtensionData>\n"
         "      </DispatchInfo>\n    </Extension>\n  </DispatchInfoList>\n</ExtensionManifest>\n";
}

// The installed bundles of one size, written once per process.
const std::string& Installed(int count) {
  static std::map<int, std::string> folders;
  auto found = folders.find(count);
  if (found != folders.end()) return found->second;
  const char* root = std::getenv("ZORBEL_TEST_DIR");
  std::filesystem::path folder =
      std::filesystem::path(root != nullptr ? root : "/nonexistent") / ("setup-bench-" + std::to_string(count));
  for (int i = 0; i < count; ++i) {
    std::filesystem::path bundle = folder / ("bundle" + std::to_string(i));
    std::filesystem::create_directories(bundle / "quaxo");
    std::ofstream(bundle / "quaxo" / "manifest.xml") << Manifest(i);
  }
  return folders.emplace(count, folder.string()).first->second;
}

ZorbelHostData HostData(const std::string& folder) {
  ZorbelHostData data{};
  data.version = 20;
  data.appName = const_cast<char*>("BenchHost");
  data.appVersion = const_cast<char*>("2.0.0");
  data.locale = const_cast<char*>("en_US");
  data.ZorbelRegisterExtension = CountRegistration;
  data.ZorbelSetMenu = AcceptMenu;
  data.hostExtensionDirectory = const_cast<char*>(folder.c_str());
  return data;
}

bool Isolated(benchmark::State& state) {
  if (std::getenv("ZORBEL_TEST_DIR") != nullptr) return true;
  state.SkipWithError("run under tests/support/isolate: set-up writes preferences and logs");
  return false;
}

struct SetupRecords {
  ZorbelHostData data;
  ZorbelColor color{};
  ZorbelSkinInfo skin{};
  explicit SetupRecords(const std::string& folder) : data(HostData(folder)) {
    color.type = ZorbelColorType_RGB;
    skin.appBarBackgroundColor = &color;
    skin.panelBackgroundColor = &color;
  }
  bool Setup(benchmark::State& state, int count) {
    g_registered = 0;
    if (ZorbelSetup(&data, &skin, 0) != 0) {
      state.SkipWithError("set-up failed");
      return false;
    }
    if (g_registered != count) state.SkipWithError("not every extension was registered");
    return true;
  }
};

// Times set-up alone: each teardown runs with the clock stopped.
void TimeSetupsAlone(benchmark::State& state, SetupRecords& records, int count) {
  for (auto _ : state) {
    const bool set = records.Setup(state, count);
    state.PauseTiming();
    if (set) ZorbelTerminate();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Setup(benchmark::State& state) {
  if (!Isolated(state)) return;
  const int count = static_cast<int>(state.range(0));
  SetupRecords records(Installed(count));
  TimeSetupsAlone(state, records, count);
}
BENCHMARK(BM_Setup)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SetupAndTerminate(benchmark::State& state) {
  if (!Isolated(state)) return;
  const int count = static_cast<int>(state.range(0));
  SetupRecords records(Installed(count));
  for (auto _ : state) {
    if (records.Setup(state, count)) ZorbelTerminate();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SetupAndTerminate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The user hive with "LogLevel" 3, as scripts/run writes it; removed again afterwards, so that
// the other benchmarks run at the default level.
struct InfoLevelHive {
  std::filesystem::path hive;
  InfoLevelHive() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder =
        std::filesystem::path(config != nullptr ? config : "/nonexistent") / "win32posix" / "registry";
    std::filesystem::create_directories(folder);
    hive = folder / "HKEY_CURRENT_USER.reg";
    std::ofstream(hive) << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Norvane\\QUAXO.11]\n"
                           "\"LogLevel\"=\"3\"\n";
  }
  ~InfoLevelHive() { std::filesystem::remove(hive); }
};

void BM_SetupAtInfo(benchmark::State& state) {
  if (!Isolated(state)) return;
  const int count = static_cast<int>(state.range(0));
  SetupRecords records(Installed(count));
  InfoLevelHive hive;
  TimeSetupsAlone(state, records, count);
}
BENCHMARK(BM_SetupAtInfo)->Arg(1000)->Unit(benchmark::kMillisecond);

// What a program without the library does for the same folder: list it, stat each entry, look
// for "quaxo/manifest.xml" and then "QUAXO/manifest.xml", read it within the manifest bound,
// parse it and make the library's queries.
// "Compiled": the fixed expressions are compiled once, as the library compiles its own.
// "Keeping": it also keeps every value it read, hands the host a record of C copies of each
// extension's values, and frees both before the next round: the least that set-up with
// teardown must do besides reading.
void BareProgram(benchmark::State& state, bool compileFixed, bool keep = false) {
  if (!Isolated(state)) return;
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = Installed(count);
  xmlInitParser();
  bare::Reader reader(bare::Host{"BenchHost", "BenchHost", "en_US"}, compileFixed);
  std::vector<std::vector<std::string>> kept;
  std::vector<std::vector<char*>> records;
  if (keep) reader.KeepValues(&kept);
  for (auto _ : state) {
    int found = 0;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
      state.SkipWithError("folder cannot be listed");
      break;
    }
    std::string bundle;
    std::string manifest;
    while (dirent* entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      bundle = folder + "/" + entry->d_name;
      struct stat info {};
      if (stat(bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      manifest = bundle + "/quaxo/manifest.xml";
      if (stat(manifest.c_str(), &info) != 0) {
        manifest = bundle + "/QUAXO/manifest.xml";
        if (stat(manifest.c_str(), &info) != 0) continue;
      }
      if (reader.Read(reader.ParseFile(manifest.c_str(), quaxo::extension::kMaxManifestBytes)) == 1) ++found;
    }
    closedir(listing);
    for (const std::vector<std::string>& values : kept) {
      std::vector<char*>& record = records.emplace_back();
      record.reserve(values.size());
      for (const std::string& value : values) record.push_back(strdup(value.c_str()));
    }
    for (std::vector<char*>& record : records)
      for (char* text : record) std::free(text);
    records.clear();
    kept.clear();
    if (found != count) state.SkipWithError("not every manifest was read");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_BareProgram(benchmark::State& state) { BareProgram(state, false); }
BENCHMARK(BM_BareProgram)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
void BM_BareProgramCompiled(benchmark::State& state) { BareProgram(state, true); }
BENCHMARK(BM_BareProgramCompiled)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
void BM_BareProgramKeeping(benchmark::State& state) { BareProgram(state, true, true); }
BENCHMARK(BM_BareProgramKeeping)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadManifestsAlone(benchmark::State& state) {
  if (!Isolated(state)) return;
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = Installed(count);
  ZorbelHostData data = HostData(folder);
  // Before a set-up has run the default log writes every INFO line to standard error; set-up
  // and teardown leave the silent log in place, so this only matters when run first.
  kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
  kadrel::base::AutoReleasePoolScope pool;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  quaxo::services::core::ServiceLocator::Create(locator.Out());
  kadrel::ZKRef<quaxo::services::host::Environment> environment;
  quaxo::services::host::Environment::Create(environment.Out(), &data);
  locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment.Get());
  locator->RegisterService(quaxo::services::zorbel::ILocalizationService::ServiceKey(),
                           quaxo::services::zorbel::LocalizationService::Create());
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(folder + "/bundle" + std::to_string(i) + "/quaxo/manifest.xml");
  for (auto _ : state) {
    for (const std::string& path : paths) {
      kadrel::base::AutoReleasePoolScope each;
      auto* manifest =
          quaxo::extension::CreateExtensionManifestFromFile(locator.Get(), kadrel::data::StringFromUTF8(path.c_str()));
      if (!manifest->IsValid()) state.SkipWithError("manifest not valid");
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadManifestsAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
