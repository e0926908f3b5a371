// The immutable extension record of IExtension.
#pragma once

#include "Extension/IExtension.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::extension {

// The values of one record, in the order the record keeps them. Strings and lists are copied
// (immutable clones) when not null; versions, booleans and sizes are retained.
struct ExtensionValues {
  // The pointers here are borrowed: the struct owns nothing, so whoever fills it must keep the
  // values alive until Extension::New has returned. Null is the mark for a value not given.
  const kadrel::data::IZKString* basePath = nullptr;  // required
  const kadrel::data::IZKString* bundleId = nullptr;  // required
  IVersion* bundleVersion = nullptr;                  // required
  const kadrel::data::IZKString* id = nullptr;        // required
  // The manifest reader leaves this null when the Extension element has no Version attribute.
  IVersion* version = nullptr;
  const kadrel::data::IZKString* mainPath = nullptr;  // required
  const kadrel::data::IZKString* scriptPath = nullptr;
  const kadrel::data::IZKString* scriptEngineId = nullptr;
  // Null from manifest families before 5, which do not read command-line parameters, and from
  // later ones when the manifest lists none.
  kadrel::data::IZKList* engineCommandLineParameters = nullptr;
  // The manifest reader gives a value here in each case: a manifest without AutoVisible counts as
  // true.
  kadrel::data::IZKBool* autoVisible = nullptr;
  // Families before 7 leave this null, and GetHideOnClose then answers false. From 7 on it is true
  // only for a Modeless extension whose HideOnClose text is "true".
  kadrel::data::IZKBool* hideOnClose = nullptr;
  kadrel::data::IZKList* startOnEvents = nullptr;
  const kadrel::data::IZKString* type = nullptr;  // required
  const kadrel::data::IZKString* menu = nullptr;
  const kadrel::data::IZKString* menuPlacement = nullptr;
  // When the manifest gives both pixels and a screen percentage, this is the one worked out from
  // the percentage, already held within maxSize and minSize.
  IExtension::ISize* size = nullptr;
  IExtension::ISize* maxSize = nullptr;
  IExtension::ISize* minSize = nullptr;
  // The reader fills these by counting up from its first icon slot, so this order must stay that
  // of its Slot enum: index 3 is the dark normal icon in both.
  const kadrel::data::IZKString* icons[5] = {};          // normal, disabled, roll-over, dark normal, dark roll-over
  // The two are kept side by side and not merged; either may be null when its DispatchInfo element
  // is absent or has no ExtensionData.
  const kadrel::data::IZKString* extensionData[2] = {};  // default, host-specific
  // Null, and not an empty list, when the manifest names no required runtime.
  kadrel::data::IZKList* requiredRuntimes = nullptr;
  // Either the manifest's global list or, from family 7 on, the extension's own one.
  kadrel::data::IZKList* hostList = nullptr;
};

// The constructor and destructor are private, so a record comes only from New and ends through its
// reference count. The inline getters hand out the pointers the record holds without retaining
// them for the caller.
class Extension final : public IExtension {
 public:
  // Autoreleased. A null base path, bundle id, bundle version, id, main path or type throws
  // ZKNullPtr.
  static Extension* New(const ExtensionValues& values);

  const kadrel::data::IZKString* GetBasePath() const override { return m_values.basePath.Get(); }
  const kadrel::data::IZKString* GetExtensionBundleId() const override { return m_values.bundleId.Get(); }
  IVersion* GetExtensionBundleVersion() const override { return m_values.bundleVersion.Get(); }
  const kadrel::data::IZKString* GetId() const override { return m_values.id.Get(); }
  IVersion* GetVersion() const override { return m_values.version.Get(); }
  const kadrel::data::IZKString* GetMainPath() const override { return m_values.mainPath.Get(); }
  const kadrel::data::IZKString* GetScriptPath() const override { return m_values.scriptPath.Get(); }
  const kadrel::data::IZKString* GetScriptEngineId() const override { return m_values.scriptEngineId.Get(); }
  kadrel::data::IZKList* GetEngineCommandLineParameters() const override {
    return m_values.engineCommandLineParameters.Get();
  }
  kadrel::data::IZKBool* GetAutoVisible() const override { return m_values.autoVisible.Get(); }
  // Unlike GetAutoVisible, this does not simply pass on the stored pointer: a missing value is
  // answered through m_defaultHideOnClose, which is why that field is mutable.
  kadrel::data::IZKBool* GetHideOnClose() const override;
  kadrel::data::IZKList* GetStartOnEvents() const override { return m_values.startOnEvents.Get(); }
  const kadrel::data::IZKString* GetType() const override { return m_values.type.Get(); }
  const kadrel::data::IZKString* GetMenu() const override { return m_values.menu.Get(); }
  const kadrel::data::IZKString* GetMenuPlacement() const override { return m_values.menuPlacement.Get(); }
  ISize* GetSize() const override { return m_values.size.Get(); }
  ISize* GetMaxSize() const override { return m_values.maxSize.Get(); }
  ISize* GetMinSize() const override { return m_values.minSize.Get(); }
  const kadrel::data::IZKString* GetIcon(int32_t kind) const override;
  const kadrel::data::IZKString* GetExtensionData(int32_t kind) const override;
  bool Accept(IExtensionRegistryVisitor* visitor) override;
  kadrel::data::IZKList* GetRequiredRuntimeList() const override { return m_values.requiredRuntimes.Get(); }
  kadrel::data::IZKList* GetHostList() const override { return m_values.hostList.Get(); }
  void PrefetchValues() const override;

 private:
  explicit Extension(const ExtensionValues& values);
  ~Extension() override;

  // Owned copies and references of the values given, in the same order.
  struct OwnedValues {
    // Each ZKRef lets go of its value when the record is destroyed, so the destructor needs no
    // list of releases.
    kadrel::ZKRef<const kadrel::data::IZKString> basePath;
    kadrel::ZKRef<const kadrel::data::IZKString> bundleId;
    kadrel::ZKRef<IVersion> bundleVersion;
    kadrel::ZKRef<const kadrel::data::IZKString> id;
    kadrel::ZKRef<IVersion> version;
    kadrel::ZKRef<const kadrel::data::IZKString> mainPath;
    kadrel::ZKRef<const kadrel::data::IZKString> scriptPath;
    kadrel::ZKRef<const kadrel::data::IZKString> scriptEngineId;
    kadrel::ZKRef<kadrel::data::IZKList> engineCommandLineParameters;
    kadrel::ZKRef<kadrel::data::IZKBool> autoVisible;
    kadrel::ZKRef<kadrel::data::IZKBool> hideOnClose;
    kadrel::ZKRef<kadrel::data::IZKList> startOnEvents;
    kadrel::ZKRef<const kadrel::data::IZKString> type;
    kadrel::ZKRef<const kadrel::data::IZKString> menu;
    kadrel::ZKRef<const kadrel::data::IZKString> menuPlacement;
    kadrel::ZKRef<IExtension::ISize> size;
    kadrel::ZKRef<IExtension::ISize> maxSize;
    kadrel::ZKRef<IExtension::ISize> minSize;
    kadrel::ZKRef<const kadrel::data::IZKString> icons[5];
    kadrel::ZKRef<const kadrel::data::IZKString> extensionData[2];
    kadrel::ZKRef<kadrel::data::IZKList> requiredRuntimes;
    kadrel::ZKRef<kadrel::data::IZKList> hostList;
  };
  // There is no setter for these values, so a change to a record means building a new one.
  OwnedValues m_values;
  // Set at the first GetHideOnClose when no value was given; the immortal false.
  mutable kadrel::data::IZKBool* m_defaultHideOnClose = nullptr;
};

}  // namespace quaxo::extension
