// The reading of manifest fixtures from bundle folders made for each test, through the shared
// stand-in services of tests/support/ManifestServices.h.
#pragma once

#include <string>

#include "Extension/ExtensionManifestFactory.h"
#include "Extension/IExtensionManifest.h"
#include "TestSupport.h"
#include "kadrel/data/StringFactories.h"
#include "tests/support/ManifestServices.h"

namespace zorbel::test {

// The text of a fixture of tests/src/Extension/fixtures.
inline std::string Fixture(const std::string& name) {
  return ReadTextFile(FixturesRoot() + "/src/Extension/fixtures/" + name);
}

// A new bundle folder holding `manifest` as quaxo/manifest.xml; returns the manifest's path.
inline std::string WriteBundle(const std::string& name, const std::string& manifest) {
  std::string bundle = MakeTestFolder(name);
  WriteTextFile(bundle + "/quaxo/manifest.xml", manifest);
  return bundle + "/quaxo/manifest.xml";
}

inline std::string BundleOf(const std::string& manifestPath) {
  return manifestPath.substr(0, manifestPath.size() - std::string("/quaxo/manifest.xml").size());
}

inline quaxo::extension::IExtensionManifest* ReadManifestFile(FakeManifestContext* context, const std::string& path) {
  return quaxo::extension::CreateExtensionManifestFromFile(context, kadrel::data::StringFromUTF8(path.c_str()));
}

}  // namespace zorbel::test
