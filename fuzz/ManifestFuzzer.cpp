// The manifest reader and validator of every version (2.0 to 11.0), through the factory the
// extension registry uses, with the real host-environment and localisation services.
//
// Input: the manifest, then optionally a zero byte and the bundle's
// locale/en_US/messages.properties, then optionally another zero byte and its
// locale/en_US/fallback.properties. They are written into a bundle folder in the isolated
// folder (quaxo/manifest.xml) and read by CreateExtensionManifestFromFile with fresh services.
// Properties: never null and nothing thrown; every extension's fields can be read; every path
// a manifest gives (main path, script path, icons) stays inside its bundle folder, whatever
// separator the manifest used.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Extension/ExtensionManifestFactory.h"
#include "Extension/IExtension.h"
#include "Extension/IExtensionManifest.h"
#include "Extension/IVersion.h"
#include "Extension/IVersionRange.h"
#include "FuzzSupport.h"
#include "ManifestServices.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace {

constexpr size_t kMaxInputBytes = 64 * 1024;

using kadrel::data::IZKString;
using kadrel::data::StringFromUTF8;
using quaxo::extension::IExtension;
using quaxo::extension::IExtensionManifest;
using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;

std::string Text(const IZKString* text) { return text != nullptr ? text->UTF8String() : "(null)"; }

// A path of the manifest joined to the bundle folder: the folder itself ("./") or below it, and
// never through "..".
void CheckInsideBundle(const IZKString* path, const std::string& bundle, const char* what) {
  if (path == nullptr) return;
  const std::string text = path->UTF8String();
  if (text == bundle) return;
  if (text.compare(0, bundle.size() + 1, bundle + "/") != 0) Fail(std::string(what) + " outside the bundle: " + text);
  size_t start = bundle.size() + 1;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0) Fail(std::string(what) + " climbs out of the bundle: " + text);
    start = end + 1;
  }
}

void ReadSize(const IExtension::ISize* size) {
  if (size == nullptr) return;
  Check(size->GetHeight() != nullptr && size->GetWidth() != nullptr, "a size without its numbers");
}

void ReadExtension(const IExtension* extension, const std::string& bundle) {
  Check(extension->GetId() != nullptr, "an extension without id");
  Check(Text(extension->GetBasePath()) == bundle, "an extension's base path is not its bundle folder");
  CheckInsideBundle(extension->GetMainPath(), bundle, "the main path");
  CheckInsideBundle(extension->GetScriptPath(), bundle, "the script path");
  for (int32_t kind = 0; kind < 5; ++kind) CheckInsideBundle(extension->GetIcon(kind), bundle, "an icon");
  extension->GetExtensionBundleId();
  extension->GetExtensionBundleVersion();
  extension->GetVersion();
  Check(extension->GetScriptEngineId() != nullptr, "no script engine id");
  extension->GetEngineCommandLineParameters();
  extension->GetAutoVisible();
  Check(extension->GetHideOnClose() != nullptr, "no hide-on-close value");
  Check(extension->GetStartOnEvents() != nullptr, "no start events list");
  extension->GetType();
  extension->GetMenu();
  extension->GetMenuPlacement();
  ReadSize(extension->GetSize());
  ReadSize(extension->GetMaxSize());
  ReadSize(extension->GetMinSize());
  extension->GetExtensionData(0);
  extension->GetExtensionData(1);
  if (kadrel::data::IZKList* runtimes = extension->GetRequiredRuntimeList()) {
    for (int32_t i = 0; i < runtimes->Count(); ++i) {
      auto* runtime = dynamic_cast<IExtension::IRuntime*>(runtimes->ObjectAt(i));
      Check(runtime != nullptr && runtime->GetVersionRange() != nullptr, "a required runtime without range");
    }
  }
  extension->GetHostList();
}

void WriteOrRemove(const std::string& path, const std::string* contents) {
  if (contents != nullptr) {
    zorbel::fuzz::WriteFile(path, contents->data(), contents->size());
  } else {
    std::filesystem::remove(path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  static const std::string bundle = zorbel::fuzz::IsolatedFolder() + "/bundle";
  static const std::string manifestPath = bundle + "/quaxo/manifest.xml";

  std::vector<std::string> parts;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0;;) {
    const size_t zero = input.find('\0', start);
    parts.push_back(input.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
    if (zero == std::string::npos || parts.size() == 3) break;
    start = zero + 1;
  }
  WriteOrRemove(manifestPath, &parts[0]);
  WriteOrRemove(bundle + "/locale/en_US/messages.properties", parts.size() > 1 ? &parts[1] : nullptr);
  WriteOrRemove(bundle + "/locale/en_US/fallback.properties", parts.size() > 2 ? &parts[2] : nullptr);

  try {
    IExtensionManifest* manifest = quaxo::extension::CreateExtensionManifestFromFile(
        zorbel::fuzz::NewManifestServices(), StringFromUTF8(manifestPath.c_str()));
    Check(manifest != nullptr, "the factory returned null");
    Check(Text(manifest->GetExtensionManifestPath()) == manifestPath, "the manifest forgot its path");
    manifest->GetExtensionBundleId();
    manifest->GetExtensionBundleVersion();
    manifest->GetModDate();
    manifest->IsValid();
    kadrel::data::IZKList* extensions = manifest->GetExtensions();
    Check(extensions != nullptr, "no extension list");
    for (int32_t i = 0; i < extensions->Count(); ++i) {
      auto* extension = dynamic_cast<IExtension*>(extensions->ObjectAt(i));
      Check(extension != nullptr, "an entry that is not an extension");
      ReadExtension(extension, bundle);
    }
  } catch (const kadrel::base::ZKException& e) {
    Fail("the manifest factory threw: " + Text(e.Message()));
  }
  return 0;
}
