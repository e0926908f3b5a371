// The extension registry. Its activation scans every search folder for bundles (each
// immediate subfolder, with its manifest "quaxo/manifest.xml", else "QUAXO/manifest.xml"),
// reads each manifest, drops invalid ones, older copies of a bundle and manifests whose
// extension ids are taken, and keeps the remaining extensions by id.
//
// A fault in one bundle drops that bundle alone, with an ERROR line naming its manifest; a
// folder that cannot be listed is skipped with an ERROR line. Host thread only.
#pragma once

#include <string>
#include <unordered_map>

#include "Extension/IExtensionRegistry.h"
#include "kadrel/base/ZKRef.h"
#include "win32posix/win32.h"

namespace kadrel::data {
class IZKMutableList;
class MutableList;
class MutableMap;
}  // namespace kadrel::data

namespace quaxo::extension {

class IExtensionManifest;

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

  // The manifests found so far, one per path, in the order their paths were first seen; the
  // index gives a path's position.
  struct FoundManifests {
    kadrel::data::MutableList* manifests;
    std::unordered_map<std::u16string, int32_t> indexByPath;
  };

  void ComputeDefaultSearchFolders();
  void ScanFolder(const kadrel::data::IZKString* folder, FoundManifests& found);
  // `listed`: the attributes the folder's listing gave the bundle's entry.
  void ScanBundle(const kadrel::data::IZKString* bundle, DWORD listed, FoundManifests& found);
  static kadrel::data::MutableList* InMapOrder(const FoundManifests& found);
  void RemoveInvalidManifests(kadrel::data::MutableList* manifests);
  void RemoveBundleDuplicates(kadrel::data::MutableList* manifests);
  void RemoveExtensionIdDuplicates(kadrel::data::MutableList* manifests);
  void Insert(kadrel::data::MutableList* manifests);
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
