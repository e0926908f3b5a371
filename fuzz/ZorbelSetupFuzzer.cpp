// ZorbelSetup (then ZorbelTerminate) over a fuzzed host-data record and skin record, with the
// callbacks fixed and the extension folder a fixed bundle in the isolated folder; its log file
// and registry write-backs stay in the isolated folders of tests/support/isolate.
//
// Input: byte 0 the record version (signed), byte 1 flags (1 offline, 2 trace, 4 system
// highlight colour, 8 verification delegated, 16 asynchronous script, 32 sRGB skin colours
// only, 64 a gradient panel colour, 128 no skin record), bytes 2-5 the supported types, 6-9 the
// initial scale factor (float bits), 10-13 the base font size; then zero-separated texts: the
// application name, version, locale, user-interface locale, frax version, override manifest
// location, engine folder, stage-manager folder, kyro library path and base font family (a
// text the input does not reach is null, all of them when nothing follows byte 13).
// Properties: a result code, never a crash; a set-up that succeeded terminates with 0; one
// that failed leaves no core behind (terminate refuses).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Zorbel.h"

namespace {

constexpr size_t kMaxInputBytes = 4096;
constexpr int kTexts = 10;

using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;

ZorbelErrorCode OnRegister(const char*, const char*, ZorbelExtensionData*) { return 0; }
ZorbelErrorCode OnSetMenu(const char*, const char*, ZorbelMenuItem*) { return 0; }
ZorbelErrorCode OnUnregister(const char*) { return 0; }
ZorbelErrorCode OnCapabilities(ZorbelHostCapabilities* capabilities) {
  if (capabilities != nullptr) std::memset(capabilities, 0, sizeof *capabilities);
  return 0;
}

// One extension bundle the scan finds, for the host "PHXS" 11.2 in en_US.
const char kManifest[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<ExtensionManifest Version="7.0" ExtensionBundleId="com.example.fuzz" ExtensionBundleVersion="1.0.0">
  <ExtensionList><Extension Id="com.example.fuzz.panel" Version="1.0"/></ExtensionList>
  <ExecutionEnvironment>
    <HostList><Host Name="PHXS" Version="[10.0,12.0)"/></HostList>
    <LocaleList><Locale Code="All"/></LocaleList>
    <RequiredRuntimeList><RequiredRuntime Name="QUAXO" Version="11.0"/></RequiredRuntimeList>
  </ExecutionEnvironment>
  <DispatchInfoList><Extension Id="com.example.fuzz.panel"><DispatchInfo>
    <Resources><MainPath>./index.html</MainPath></Resources>
    <UI><Type>Panel</Type><Menu>Fuzz</Menu><Geometry><Size><Height>300</Height><Width>200</Width></Size></Geometry></UI>
  </DispatchInfo></Extension></DispatchInfoList>
</ExtensionManifest>
)xml";

const std::string& ExtensionFolder() {
  static const std::string folder = [] {
    std::string path = zorbel::fuzz::IsolatedFolder() + "/extensions";
    zorbel::fuzz::WriteFile(path + "/com.example.fuzz/quaxo/manifest.xml", kManifest, sizeof kManifest - 1);
    return path;
  }();
  return folder;
}

template <typename T>
T Read(const uint8_t* data, size_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof value);
  return value;
}

// Every log file a set-up wrote: one per application name, so they would pile up.
void RemoveLogFiles() {
  const char* temporary = std::getenv("TMPDIR");
  if (temporary == nullptr) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temporary, error))
    if (entry.path().filename().string().rfind("Lumaro11-", 0) == 0) std::filesystem::remove(entry.path(), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14 || size > kMaxInputBytes) return 0;
  const std::string folder = ExtensionFolder();
  const uint8_t flags = data[1];

  std::vector<std::string> texts;
  const std::string rest(reinterpret_cast<const char*>(data) + 14, size - 14);
  for (size_t start = 0; !rest.empty() && texts.size() < kTexts;) {
    const size_t zero = rest.find('\0', start);
    texts.push_back(rest.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
    if (zero == std::string::npos) break;
    start = zero + 1;
  }
  auto text = [&](int index) {
    return index < static_cast<int>(texts.size()) ? const_cast<char*>(texts[index].c_str()) : nullptr;
  };

  ZorbelHostData host;
  std::memset(&host, 0, sizeof host);
  host.version = static_cast<int8_t>(data[0]);
  host.appName = text(0);
  host.appVersion = text(1);
  host.locale = text(2);
  host.userInterfaceLocale = text(3);
  host.fraxVersion = text(4);
  host.overrideManifestLocation = text(5);
  host.hostLumaroHtmlEngineDirectory = text(6);
  host.hostStageManagerDirectory = text(7);
  host.kyroLibPath = text(8);
  host.hostExtensionDirectory = const_cast<char*>(folder.c_str());
  host.supportedTypes = Read<int32_t>(data, 2);
  host.initialScaleFactor = Read<float>(data, 6);
  host.traceEnabled = (flags & 2) != 0;
  host.hasSystemHighlightColor = (flags & 4) != 0;
  host.verificationDelegatedToEngine = (flags & 8) != 0;
  host.asyncEvalScriptEnabled = (flags & 16) != 0;
  host.ZorbelRegisterExtension = OnRegister;
  host.ZorbelSetMenu = OnSetMenu;
  host.ZorbelUnregisterExtension = OnUnregister;
  host.GetHostCapabilities = OnCapabilities;

  ZorbelColor appBar{};
  appBar.type = ZorbelColorType_RGB;
  appBar.value.rgb = {10, 20, 30, 255};
  ZorbelColor panel{};
  panel.type = (flags & 64) != 0 ? ZorbelColorType_Gradient : ZorbelColorType_RGB;
  if ((flags & 64) == 0) panel.value.rgb = {40, 50, 60, 255};
  ZorbelSkinInfo skin{};
  skin.baseFontSize = Read<int32_t>(data, 10);
  skin.baseFontFamily = text(9);
  if ((flags & 32) != 0) {
    skin.appBarBackgroundColorSRGB = &appBar;
    skin.panelBackgroundColorSRGB = &panel;
  } else {
    skin.appBarBackgroundColor = &appBar;
    skin.panelBackgroundColor = &panel;
  }
  skin.systemHighlightColor = (flags & 4) != 0 ? &appBar : nullptr;

  const ZorbelErrorCode setup = ZorbelSetup(&host, (flags & 128) != 0 ? nullptr : &skin, flags & 1);
  if (setup == ZorbelErrorCode_multipleSetupCallsNotAllowed) Fail("a set-up before this one was left in force");
  const ZorbelErrorCode terminate = ZorbelTerminate();
  if (setup == ZorbelErrorCode_success) {
    Check(terminate == ZorbelErrorCode_success, "a set-up that succeeded did not terminate");
  } else {
    Check(terminate != ZorbelErrorCode_success, "a set-up that failed left its core behind");
  }
  RemoveLogFiles();
  return 0;
}
