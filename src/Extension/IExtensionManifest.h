// One parsed manifest file: the bundle's id and version, whether the manifest fits the running
// host, its locale and the platform version, and the extensions that passed every check.
//
// Made by CreateExtensionManifestFromFile or CreateExtensionManifest on the host thread and
// immutable afterwards. The extension records it holds are independent objects and may outlive
// it. Objects it returns are its own (not retained for the caller).
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKList;
class IZKString;
}  // namespace kadrel::data
namespace kadrel::util {
class Date;
}

namespace quaxo::extension {

class IVersion;

class IExtensionManifest : public kadrel::IZKType {
 public:
  // Null for a manifest that could not be read.
  virtual const kadrel::data::IZKString* GetExtensionBundleId() const = 0;
  // Null when the manifest could not be read or its text does not begin with a digit.
  virtual IVersion* GetExtensionBundleVersion() const = 0;
  // The quaxo::extension::Extension records, in the manifest's ExtensionList order.
  virtual kadrel::data::IZKList* GetExtensions() const = 0;
  // True when the manifest passed the root, runtime, host, locale and platform tests.
  virtual bool IsValid() const = 0;
  virtual const kadrel::data::IZKString* GetExtensionManifestPath() const = 0;
  // The file's last-write time (the date 0 for a file that does not exist).
  virtual kadrel::util::Date* GetModDate() const = 0;
};

// The manifest families; each adds nothing. 8.0 to 11.0 are read as 7.0.
class IExtensionManifest2_0 : public IExtensionManifest {};
class IExtensionManifest3_0 : public IExtensionManifest {};
class IExtensionManifest4_0 : public IExtensionManifest {};
class IExtensionManifest5_0 : public IExtensionManifest {};
class IExtensionManifest6_0 : public IExtensionManifest {};
class IExtensionManifest7_0 : public IExtensionManifest {};

}  // namespace quaxo::extension
