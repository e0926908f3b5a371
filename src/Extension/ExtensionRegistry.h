// The extension registry. Its activation scans every search folder for bundles (each
// immediate subfolder, with its manifest "quaxo/manifest.xml", else "QUAXO/manifest.xml"),
// reads each manifest, drops invalid ones, older copies of a bundle and manifests whose
// extension ids are taken, and keeps the remaining extensions by id.
//
// A fault in one bundle drops that bundle alone, with an ERROR line naming its manifest; a
// folder that cannot be listed is skipped with an ERROR line. Host thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Extension/IExtensionRegistry.h"
#include "kadrel/base/ZKRef.h"
#include "win32posix/win32.h"

namespace kadrel::data {
class IZKMutableList;
class MutableList;
class MutableMap;
}  // namespace kadrel::data

namespace quaxo::extension {

class IExtension;
class IVersion;

class ExtensionRegistry final : public IExtensionRegistry {
 public:
  // Owned through `out`. A folder list is copied; null selects the default search folders at
  // the first activation.
  static void Create(ExtensionRegistry** out, kadrel::data::IZKList* searchFolders);

  void Activate(services::core::IServiceContext* context) override;
  void Deactivate(services::core::IServiceContext* context) override;
  void AddExtension(IExtension* extension) override;
  void RemoveExtension(const kadrel::data::IZKString* extensionId) override;
  IExtension* GetExtension(const kadrel::data::IZKString* extensionId) override;
  kadrel::data::IZKList* GetExtensions(kadrel::data::IZKList* extensionIds) override;
  void Accept(IExtensionRegistryVisitor* visitor) override;
  void AddListener(IExtensionRegistryListener* listener) override;
  void RemoveListener(IExtensionRegistryListener* listener) override;
  const kadrel::data::IZKString* GetManifestPath(const kadrel::data::IZKString* extensionId) override;

  // The search folders in use (null before the first activation without a given list).
  kadrel::data::IZKList* SearchFolders() const;

 private:
  explicit ExtensionRegistry(kadrel::data::IZKList* searchFolders);
  ~ExtensionRegistry() override;

  // What the passes after the scan need of one manifest, taken while it is read: the manifest
  // itself goes at once, and the passes read these side by side instead of each manifest's
  // memory, which at a large installation has long left the caches.
  struct FoundManifest {
    kadrel::ZKRef<const kadrel::data::IZKString> path;      // the manifest's own
    kadrel::ZKRef<const kadrel::data::IZKString> bundleId;  // null for none
    kadrel::ZKRef<IVersion> bundleVersion;                  // null for none
    std::optional<int64_t> modDate;                         // milliseconds
    bool valid = false;
    int32_t firstExtension = 0;  // its extensions: these in FoundManifests::extensions
    int32_t extensionCount = 0;
  };
  // The manifests found so far, one per path, in the order their paths were first seen; the
  // index gives a path's position.
  struct FoundManifests {
    std::vector<FoundManifest> manifests;
    std::vector<kadrel::ZKRef<IExtension>> extensions;
    std::unordered_map<std::u16string, int32_t> indexByPath;
  };
  // Positions in FoundManifests::manifests.
  using ManifestOrder = std::vector<int32_t>;
  void ComputeDefaultSearchFolders();
  void ScanFolder(const kadrel::data::IZKString* folder, FoundManifests& found);
  // `listed`: the attributes the folder's listing gave the bundle's entry.
  void ScanBundle(const kadrel::data::IZKString* bundle, DWORD listed, FoundManifests& found);
  static ManifestOrder InMapOrder(const FoundManifests& found);
  static void RemoveInvalidManifests(const FoundManifests& found, ManifestOrder& order);
  static void RemoveBundleDuplicates(const FoundManifests& found, ManifestOrder& order);
  static void RemoveExtensionIdDuplicates(const FoundManifests& found, ManifestOrder& order);
  void Insert(const FoundManifests& found, const ManifestOrder& order);
  // Enters an extension under its id unless the id is taken; returns whether it did.
  bool Enter(IExtension* extension, const kadrel::data::IZKString* manifestPath);

  kadrel::ZKRef<services::core::IServiceContext> m_context;
  struct Entry {
    IExtension* extension;                                // retained by m_extensions
    kadrel::ZKRef<kadrel::data::IZKString> manifestPath;  // null for an extension added later
  };

  // id -> extension. Its bucket order is the order in which the extensions are visited.
  kadrel::ZKRef<kadrel::data::MutableMap> m_extensions;
  // The same extensions by id, for lookups: ids that agree in length and in their first and last
  // eight characters share the map's string hash, and a chain walk per lookup made a large
  // installation's set-up quadratic.
  std::unordered_map<std::u16string, Entry> m_byId;
  kadrel::ZKRef<kadrel::data::MutableList> m_searchFolders;  // path strings
  kadrel::ZKRef<kadrel::data::MutableList> m_listeners;      // IExtensionRegistryListener, retained
};

}  // namespace quaxo::extension
