// ZorbelSetup plus ZorbelTerminate with N installed extensions, against reading and validating
// the same N manifest files alone (the manifest factory with the same host environment and
// localisation service). Goal: set-up at most 1.3 times the bare reading, growing linearly.
//
// Set-up writes the user's registry preferences and a log file, so run it isolated:
//   tests/support/isolate build/bench/SetupBench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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

namespace {

int32_t g_registered = 0;

ZorbelErrorCode CountRegistration(const char*, const char*, ZorbelExtensionData*) {
  ++g_registered;
  return 0;
}
ZorbelErrorCode AcceptMenu(const char*, const char*, ZorbelMenuItem*) { return 0; }

std::string Manifest(int index) {
  std::string bundle = "com.bench.bundle" + std::to_string(index);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" + bundle +
         "\" ExtensionBundleVersion=\"1.0." + std::to_string(index) +
         "\">\n  <ExtensionList><Extension Id=\"" + bundle +
         ".panel\" Version=\"2.0\"/></ExtensionList>\n"
         "  <ExecutionEnvironment>\n    <HostList><Host Name=\"BenchHost\" Version=\"[1.0,3.0)\"/>"
         "<Host Name=\"Other\" Version=\"[5.0,6.0]\"/></HostList>\n"
         "    <LocaleList><Locale Code=\"All\"/></LocaleList>\n"
         "    <RequiredRuntimeList><RequiredRuntime Name=\"QUAXO\" Version=\"11.0\"/></RequiredRuntimeList>\n"
         "  </ExecutionEnvironment>\n  <DispatchInfoList>\n    <Extension Id=\"" + bundle +
         ".panel\">\n      <DispatchInfo>\n"
         "        <Resources><MainPath>./html/index.html</MainPath>"
         "<EngineCommandLine><Parameter>--flag</Parameter></EngineCommandLine></Resources>\n"
         "        <Lifecycle><AutoVisible>true</AutoVisible><StartOn><Event>com.bench.start</Event></StartOn></Lifecycle>\n"
         "        <UI><Type>Panel</Type><Menu Placement=\"top\">Panel " + std::to_string(index) +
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
  std::filesystem::path folder = std::filesystem::path(root != nullptr ? root : "/nonexistent") /
                                 ("setup-bench-" + std::to_string(count));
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

void BM_SetupAndTerminate(benchmark::State& state) {
  if (!Isolated(state)) return;
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = Installed(count);
  ZorbelHostData data = HostData(folder);
  ZorbelColor color{};
  color.type = ZorbelColorType_RGB;
  ZorbelSkinInfo skin{};
  skin.appBarBackgroundColor = &color;
  skin.panelBackgroundColor = &color;
  for (auto _ : state) {
    g_registered = 0;
    if (ZorbelSetup(&data, &skin, 0) != 0) state.SkipWithError("set-up failed");
    ZorbelTerminate();
    if (g_registered != count) state.SkipWithError("not every extension was registered");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SetupAndTerminate)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadManifestsAlone(benchmark::State& state) {
  if (!Isolated(state)) return;
  const int count = static_cast<int>(state.range(0));
  const std::string& folder = Installed(count);
  ZorbelHostData data = HostData(folder);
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
      auto* manifest = quaxo::extension::CreateExtensionManifestFromFile(
          locator.Get(), kadrel::data::StringFromUTF8(path.c_str()));
      if (!manifest->IsValid()) state.SkipWithError("manifest not valid");
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadManifestsAlone)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
