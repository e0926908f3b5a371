// What the tests, benchmarks and fuzz targets of the manifest reader share: a stand-in host
// environment, a service context that gives a manifest reader the two services it looks up,
// and the XPath queries the reader asks of a manifest. Header only, so that each user links
// nothing more than the library.
#pragma once

#include <string>

#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Zorbel/ILocalizationService.h"
#include "Services/Zorbel/LocalizationService.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace zorbel::test {

// The host as a manifest sees it: "PHXS" 11.2 in en_US, the host the manifest fixtures are
// written for. Every text can be changed before reading; each is made into a string object
// once per value, so that reading many manifests costs no string per question.
class FakeEnvironment final : public quaxo::services::host::IEnvironment {
 public:
  std::string appName = "PHXS";
  std::string appVersion = "11.2";
  std::string locale = "en_US";
  std::string uiLocale = "en_US";

  void Activate(quaxo::services::core::IServiceContext*) override {}
  void Deactivate(quaxo::services::core::IServiceContext*) override {}
  int32_t GetRecordVersion() const override { return 20; }
  const kadrel::data::IZKString* GetAppName() const override { return m_appName.For(appName); }
  const kadrel::data::IZKString* GetAppId() const override { return m_appName.For(appName); }
  const kadrel::data::IZKString* GetAppVersion() const override { return m_appVersion.For(appVersion); }
  const kadrel::data::IZKString* GetLocale() const override { return m_locale.For(locale); }
  const kadrel::data::IZKString* GetUILocale() const override { return m_uiLocale.For(uiLocale); }
  const kadrel::data::IZKString* GetBuildVersion() const override { return m_buildVersion.For("11.5.3.133"); }
  const kadrel::data::IZKString* GetFraxVersion() const override { return m_fraxVersion.For(""); }
  const kadrel::data::IZKString* GetPlatformVersion() const override { return m_platformVersion.For("11.0.0"); }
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
  // The string object of the last value asked for.
  class Text {
   public:
    const kadrel::data::IZKString* For(const std::string& value) const {
      if (!m_object || m_value != value) {
        m_object.Reset(kadrel::data::StringFromUTF8(value.c_str())->Clone());
        m_value = value;
      }
      return m_object.Get();
    }

   private:
    mutable std::string m_value;
    mutable kadrel::ZKRef<const kadrel::data::IZKString> m_object;
  };

  Text m_appName, m_appVersion, m_locale, m_uiLocale, m_buildVersion, m_fraxVersion, m_platformVersion;
};

// Gives the stand-in environment and a real localisation service under their keys; any other
// key throws as the locator does. Lives on the stack or in a fixture (not reference counted
// by its users).
class FakeManifestContext final : public quaxo::services::core::IServiceContext {
 public:
  FakeManifestContext() : m_localization(Retain(quaxo::services::zorbel::LocalizationService::Create())) {
    m_localization->Activate(this);
  }
  ~FakeManifestContext() override { m_localization->Deactivate(this); }

  kadrel::IZKType* GetService(const kadrel::data::IZKString* key) override {
    if (key->Equals(quaxo::services::zorbel::ILocalizationService::ServiceKey())) return m_localization.Get();
    if (key->Equals(quaxo::services::host::IEnvironment::ServiceKey())) return &environment;
    kadrel::base::ThrowIllegalArgument("Service not found: %@", key);
  }

  quaxo::services::zorbel::LocalizationService* localization() const { return m_localization.Get(); }

  FakeEnvironment environment;

 private:
  kadrel::ZKRef<quaxo::services::zorbel::LocalizationService> m_localization;
};

// The queries the manifest reader asks from the document root.
inline const char* const kManifestDocumentQueries[] = {
    "/ExtensionManifest/@Version",
    "/ExtensionManifest",
    "/ExtensionManifest/ExecutionEnvironment/RequiredRuntimeList/RequiredRuntime",
    "/ExtensionManifest/ExecutionEnvironment/HostList",
    "/ExtensionManifest/ExecutionEnvironment/HostList/Host",
    ("/ExtensionManifest/ExecutionEnvironment/LocaleList/Locale[@Code='en_US'] | "
     "/ExtensionManifest/ExecutionEnvironment/LocaleList/Locale[@Code='All']"),
    "/ExtensionManifest/ExtensionList/Extension",
};

// The queries the manifest reader asks of one DispatchInfo element.
inline const char* const kManifestDispatchInfoQueries[] = {
    "./ExtensionData",
    "./Resources/MainPath/text()",
    "./Resources/SwfPath/text()",
    "./Resources/ScriptPath/text()",
    "./Resources/ScriptPath/@Engine",
    "./Resources/EngineCommandLine/Parameter/text()",
    "./Lifecycle/AutoVisible/text()",
    "./Lifecycle/HideOnClose/text()",
    "./Lifecycle/StartOn/Event/text()",
    "./UI/Type/text()",
    "./UI/Menu/text()",
    "./UI/Menu/@Placement",
    "./UI/Geometry/ScreenPercentage/Height/text()",
    "./UI/Geometry/ScreenPercentage/Width/text()",
    "./UI/Geometry/Size/Height/text()",
    "./UI/Geometry/Size/Width/text()",
    "./UI/Geometry/MaxSize/Height/text()",
    "./UI/Geometry/MaxSize/Width/text()",
    "./UI/Geometry/MinSize/Height/text()",
    "./UI/Geometry/MinSize/Width/text()",
    "./UI/Icons/Icon[@Type='Normal']/text()",
    "./UI/Icons/Icon[@Type='Disabled']/text()",
    "./UI/Icons/Icon[@Type='RollOver']/text()",
    "./UI/Icons/Icon[@Type='DarkNormal']/text()",
    "./UI/Icons/Icon[@Type='DarkRollOver']/text()",
};

}  // namespace zorbel::test
