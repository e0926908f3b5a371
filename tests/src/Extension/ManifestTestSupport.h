// A service context with a stand-in host environment and the real localisation service, and
// the reading of manifest fixtures from bundle folders made for each test.
#pragma once

#include <string>

#include "Extension/ExtensionManifestFactory.h"
#include "Extension/IExtensionManifest.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Zorbel/LocalizationService.h"
#include "TestSupport.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace zorbel::test {

// The host as a manifest sees it; every text can be changed before reading.
class FakeEnvironment final : public quaxo::services::host::IEnvironment {
 public:
  std::string appName = "PHXS";
  std::string appVersion = "11.2";
  std::string locale = "en_US";
  std::string uiLocale = "en_US";

  void Activate(quaxo::services::core::IServiceContext*) override {}
  void Deactivate(quaxo::services::core::IServiceContext*) override {}
  int32_t GetRecordVersion() const override { return 20; }
  const kadrel::data::IZKString* GetAppName() const override { return Text(appName); }
  const kadrel::data::IZKString* GetAppId() const override { return Text(appName); }
  const kadrel::data::IZKString* GetAppVersion() const override { return Text(appVersion); }
  const kadrel::data::IZKString* GetLocale() const override { return Text(locale); }
  const kadrel::data::IZKString* GetUILocale() const override { return Text(uiLocale); }
  const kadrel::data::IZKString* GetBuildVersion() const override { return Text("11.5.3.133"); }
  const kadrel::data::IZKString* GetFraxVersion() const override { return Text(""); }
  const kadrel::data::IZKString* GetPlatformVersion() const override { return Text("11.0.0"); }
  const kadrel::data::IZKString* GetSystemPath(uint32_t) const override { return nullptr; }
  const kadrel::data::IZKString* GetSystemExtensionFolder() const override { return nullptr; }
  const kadrel::data::IZKString* GetAdditionalExtensionFolder() const override { return nullptr; }
  const kadrel::data::IZKString* GetUserExtensionFolder() const override { return nullptr; }
  const kadrel::data::IZKString* GetHtmlEngineFolder() const override { return nullptr; }
  const kadrel::data::IZKString* GetHostExtensionFolder() const override { return nullptr; }
  const kadrel::data::IZKString* GetStageManagerFolder() const override { return nullptr; }
  const kadrel::data::IZKString* GetKyroLibPath() const override { return nullptr; }
  bool IsVerificationDisabled() const override { return false; }
  float GetScaleFactor() const override { return 1.0f; }
  ZorbelErrorCode SetScaleFactor(float) override { return 0; }
  int32_t IsVerificationDelegatedToEngine() const override { return 0; }
  bool HasSystemHighlightColor() const override { return false; }
  bool IsTraceEnabled() const override { return false; }

 private:
  static const kadrel::data::IZKString* Text(const std::string& text) {
    return kadrel::data::StringFromUTF8(text.c_str());
  }
};

// Gives the two services a manifest reader looks up; any other key throws as the locator does.
class FakeContext final : public quaxo::services::core::IServiceContext {
 public:
  FakeContext() : m_localization(Retain(quaxo::services::zorbel::LocalizationService::Create())) {
    m_localization->Activate(this);
  }
  ~FakeContext() override {
    m_localization->Deactivate(this);
    Release(m_localization);
  }

  kadrel::IZKType* GetService(const kadrel::data::IZKString* key) override {
    std::string name = key->UTF8String();
    if (name == "quaxo.services.zorbel.ILocalizationService") return m_localization;
    if (name == "quaxo::services::environment::IHostEnvironment") return &environment;
    kadrel::base::ThrowIllegalArgument("Service not found: %@", key);
  }

  FakeEnvironment environment;
  quaxo::services::zorbel::LocalizationService* localization() const { return m_localization; }

 private:
  quaxo::services::zorbel::LocalizationService* m_localization;
};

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

inline quaxo::extension::IExtensionManifest* ReadManifestFile(FakeContext* context, const std::string& path) {
  return quaxo::extension::CreateExtensionManifestFromFile(context, kadrel::data::StringFromUTF8(path.c_str()));
}

}  // namespace zorbel::test
