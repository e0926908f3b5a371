// The reading that all manifest families share: root, required runtimes, host lists, the host,
// locale and platform tests, the extension list, then each extension's dispatch infos, checks
// and record. The family (2 to 7; 8.0 to 11.0 are read as 7) selects what a dispatch info
// holds, how the default and host-specific ones combine and which checks apply.
//
// The whole reading runs in the constructor; an exception from it leaves the manifest
// unbuilt (the factory turns it into an InvalidExtensionManifest). Host thread only.
#pragma once

#include <cstdint>

#include "Extension/ExtensionManifestHostListParserUtil.h"
#include "Extension/IExtensionManifest.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class MutableList;
}
namespace quaxo::services::core {
class IServiceContext;
}
namespace quaxo::services::host {
class IEnvironment;
}
namespace quaxo::services::zorbel {
class ILocalizationService;
}

namespace quaxo::extension {

class ExtensionManifestReader : public ExtensionManifestHostListParserUtil {
 public:
  // The largest number of pixels a size may give; larger ones are not properly defined.
  static constexpr int32_t kMaxPixels = 1000000;

  struct DispatchInfo;
  struct ExtensionData;

 protected:
  ExtensionManifestReader(int32_t family, services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                          xml::IXPathEvaluator* document);
  ~ExtensionManifestReader() override;

  const kadrel::data::IZKString* BundleId() const { return m_bundleId.Get(); }
  IVersion* BundleVersion() const { return m_bundleVersion.Get(); }
  kadrel::data::IZKList* Extensions() const;
  bool Valid() const { return m_valid != 0; }
  const kadrel::data::IZKString* Path() const { return m_path.Get(); }
  kadrel::util::Date* ModDate() const { return m_modDate.Get(); }

 private:
  void Read();
  void ReadRoot();
  void ReadRequiredRuntimes();
  bool FitsHostLocaleAndPlatform();
  void ReadExtensions();

  // A value of the manifest after localisation (unchanged unless it is a "%key").
  const kadrel::data::IZKString* Localize(const kadrel::data::IZKString* value) const;
  // The bundle's messages file for the user-interface locale, or null; looked for at the first
  // "%key", since most manifests localise nothing.
  const kadrel::data::IZKString* MessagesFile() const;
  const kadrel::data::IZKString* ReadExtensionData(xml::IXPathNode* dispatchInfo) const;
  void ReadDispatchInfo(xml::IXPathNode* element, ExtensionData* extension, bool hostSpecific) const;
  // `ownHostList`: from 7.0 on, whether the extension's DispatchInfoList entry has a HostList
  // (ParseExtensionHostList has just looked).
  void ReadDispatchInfos(ExtensionData* extension, bool ownHostList) const;
  // The first failing check's DEBUG line, or true when the extension passed them all.
  bool Check(const ExtensionData& extension) const;
  void CreateRecord(const ExtensionData& extension, kadrel::data::IZKList* hostList);
  // The folder joined with a checked relative path ("./" dropped), or null for null.
  const kadrel::data::IZKString* Resolve(const kadrel::data::IZKString* relativePath) const;

  int32_t m_family;
  kadrel::ZKRef<xml::IXPathEvaluator> m_document;
  kadrel::ZKRef<services::zorbel::ILocalizationService> m_localization;
  kadrel::ZKRef<services::host::IEnvironment> m_environment;
  kadrel::ZKRef<kadrel::data::MutableList> m_extensions;
  kadrel::ZKRef<const kadrel::data::IZKString> m_path;
  kadrel::ZKRef<const kadrel::data::IZKString> m_bundleFolder;
  mutable kadrel::ZKRef<const kadrel::data::IZKString> m_messagesFile;
  mutable bool m_messagesFileSought = false;
  kadrel::ZKRef<const kadrel::data::IZKString> m_bundleId;
  kadrel::ZKRef<IVersion> m_bundleVersion;
  kadrel::ZKRef<kadrel::util::Date> m_modDate;
  kadrel::ZKRef<kadrel::data::MutableList> m_requiredRuntimes;
  uint8_t m_valid = 0;
};

// A reader of one family behind its interface.
template <class Interface>
class ExtensionManifestOf : public Interface, public ExtensionManifestReader {
 public:
  const kadrel::data::IZKString* GetExtensionBundleId() const override { return BundleId(); }
  IVersion* GetExtensionBundleVersion() const override { return BundleVersion(); }
  kadrel::data::IZKList* GetExtensions() const override { return Extensions(); }
  bool IsValid() const override { return Valid(); }
  const kadrel::data::IZKString* GetExtensionManifestPath() const override { return Path(); }
  kadrel::util::Date* GetModDate() const override { return ModDate(); }

 protected:
  ExtensionManifestOf(int32_t family, services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                      xml::IXPathEvaluator* document)
      : ExtensionManifestReader(family, context, path, document) {}
};

// Rules of the relative paths of a manifest, for the checks and the tests.
// True when `path` begins with "./" and never climbs above its folder; '\' separates as '/'
// does, and a path that is rooted after its "./" or names a drive is refused.
bool IsRelativeBundlePath(const kadrel::data::IZKString* path);
// The decimal integer at the start of the text (leading white space and a sign allowed), when
// there is one, it is not negative and not above `largest`.
bool ReadBoundedInteger(const kadrel::data::IZKString* text, int32_t largest, int32_t* value);
// A screen percentage: before the first "%" a decimal fraction, else an integer. Raises
// ZKIllegalArgument "ScreenPercentage '%@' is not a number from 0 to 100" for a text that does
// not read as one; above 100 counts as 100.
double ReadScreenPercentage(const kadrel::data::IZKString* text);

}  // namespace quaxo::extension
