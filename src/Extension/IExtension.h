// One extension of one manifest: where it lives, what it shows and how it starts.
//
// Built by the manifest readers after every value was localised and checked, and read-only
// from then on, so the registry, the extension handler and the call layer share it freely on
// the host thread. Strings and lists it returns are its own (not retained for the caller).
// Equals, Hash and Describe stay the foundation's defaults.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKBool;
class IZKList;
class IZKNumber;
class IZKString;
}  // namespace kadrel::data

namespace quaxo::extension {

class IExtensionRegistryVisitor;
class IVersion;
class IVersionRange;

class IExtension : public kadrel::IZKType {
 public:
  // One required runtime of a manifest: a name (may be null) and the range it accepts.
  class IRuntime : public kadrel::IZKType {
   public:
    virtual const kadrel::data::IZKString* GetName() const = 0;
    virtual IVersionRange* GetVersionRange() const = 0;
  };

  // A size in pixels; both numbers are integer objects, never negative.
  class ISize : public kadrel::IZKType {
   public:
    virtual kadrel::data::IZKNumber* GetHeight() const = 0;
    virtual kadrel::data::IZKNumber* GetWidth() const = 0;
  };

  virtual const kadrel::data::IZKString* GetBasePath() const = 0;
  virtual const kadrel::data::IZKString* GetExtensionBundleId() const = 0;
  virtual IVersion* GetExtensionBundleVersion() const = 0;
  virtual const kadrel::data::IZKString* GetId() const = 0;
  // Null when the manifest gives none.
  virtual IVersion* GetVersion() const = 0;
  virtual const kadrel::data::IZKString* GetMainPath() const = 0;
  // Null when the extension has no script file.
  virtual const kadrel::data::IZKString* GetScriptPath() const = 0;
  // Never null: the id followed by "_Engine_Id" when the manifest names no engine.
  virtual const kadrel::data::IZKString* GetScriptEngineId() const = 0;
  // Strings, or null.
  virtual kadrel::data::IZKList* GetEngineCommandLineParameters() const = 0;
  // The boolean object given at construction (may be null).
  virtual kadrel::data::IZKBool* GetAutoVisible() const = 0;
  // The immortal false when none was given.
  virtual kadrel::data::IZKBool* GetHideOnClose() const = 0;
  // Event type strings; never null.
  virtual kadrel::data::IZKList* GetStartOnEvents() const = 0;
  // "Panel", "ModalDialog", "Modeless", "Tooltip", "Custom", "Embedded" or "Dashboard".
  virtual const kadrel::data::IZKString* GetType() const = 0;
  virtual const kadrel::data::IZKString* GetMenu() const = 0;
  virtual const kadrel::data::IZKString* GetMenuPlacement() const = 0;
  virtual ISize* GetSize() const = 0;
  virtual ISize* GetMaxSize() const = 0;
  virtual ISize* GetMinSize() const = 0;
  // Kind 0 normal, 1 disabled, 2 roll-over, 3 dark normal, 4 dark roll-over, each possibly
  // null; another kind throws ZKIllegalArgument "Unrecognized icon type".
  virtual const kadrel::data::IZKString* GetIcon(int32_t kind) const = 0;
  // Kind 0 the default extension data, 1 the host-specific one (XML texts, possibly null);
  // another kind throws ZKIllegalArgument "Unknow ExtensionDataType: " and the kind.
  virtual const kadrel::data::IZKString* GetExtensionData(int32_t kind) const = 0;
  // The visitor's Visit of this record.
  virtual bool Accept(IExtensionRegistryVisitor* visitor) = 0;
  // IRuntime objects, or null.
  virtual kadrel::data::IZKList* GetRequiredRuntimeList() const = 0;
  // Two-element lists (host name, version-range text), or null.
  virtual kadrel::data::IZKList* GetHostList() const = 0;
  // Starts loading the values into the processor's caches ahead of a walk that reads them: a
  // hint, which changes nothing the extension gives.
  virtual void PrefetchValues() const {}
};

}  // namespace quaxo::extension
