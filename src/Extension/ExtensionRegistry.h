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

namespace kadrel::data {
class IZKMutableList;
class MutableList;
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

  // The manifests found so far, in the order they were found, one per path.
  struct FoundManifests {
    kadrel::data::MutableList* list;
    std::unordered_map<std::string, int32_t> indexByPath;
  };

  void ComputeDefaultSearchFolders();
  void ScanFolder(const kadrel::data::IZKString* folder, FoundManifests& found);
  void ScanBundle(const kadrel::data::IZKString* bundle, FoundManifests& found);
  void RemoveInvalidManifests(kadrel::data::MutableList* manifests);
  void RemoveBundleDuplicates(kadrel::data::MutableList* manifests);
  void RemoveExtensionIdDuplicates(kadrel::data::MutableList* manifests);
  void Insert(kadrel::data::MutableList* manifests);

  services::core::IServiceContext* m_context = nullptr;  // retained from Activate to Deactivate
  struct Entry {
    IExtension* extension;     // retained by m_extensions
    std::string manifestPath;  // "" for an extension added later
  };

  // The extensions in the order they were entered (the scan's order), and their index by id.
  // Not a foundation map: its string hash looks at the first and last eight characters only,
  // which ids such as "com.vendor.product<N>.panel" share in hundreds.
  kadrel::data::MutableList* m_extensions = nullptr;
  std::unordered_map<std::string, Entry> m_byId;
  kadrel::data::MutableList* m_searchFolders = nullptr;  // path strings
  kadrel::data::MutableList* m_listeners = nullptr;      // IExtensionRegistryListener, retained
};

}  // namespace quaxo::extension
