// The installed extensions by id ("quaxo.extension.IExtensionRegistry"). Activation scans the
// search folders; afterwards the registry answers lookups, hands every extension to visitors
// and tells listeners of later additions and removals. Host thread only; no lock. Extensions
// and lists it returns are not retained for the caller, unless stated.
#pragma once

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class IZKList;
class IZKString;
}  // namespace kadrel::data

namespace quaxo::extension {

class IExtension;
class IExtensionRegistryListener;
class IExtensionRegistryVisitor;

class IExtensionRegistry : public services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.extension.IExtensionRegistry"); }

  // An id already present raises ExtensionRegistryException; then every listener is told.
  virtual void AddExtension(IExtension* extension) = 0;
  // An unknown id raises ExtensionRegistryException; then every listener is told.
  virtual void RemoveExtension(const kadrel::data::IZKString* extensionId) = 0;
  // Exact id, or null.
  virtual IExtension* GetExtension(const kadrel::data::IZKString* extensionId) = 0;
  // A new autoreleased list: the extensions of the given ids that exist, in the ids' order, or
  // with null every extension in the map's order.
  virtual kadrel::data::IZKList* GetExtensions(kadrel::data::IZKList* extensionIds) = 0;
  // The visitor's Visit of every extension, in the map's order.
  virtual void Accept(IExtensionRegistryVisitor* visitor) = 0;
  // Null listeners are ignored.
  virtual void AddListener(IExtensionRegistryListener* listener) = 0;
  virtual void RemoveListener(IExtensionRegistryListener* listener) = 0;
  // The manifest file an extension of the scan came from, or null (for log lines).
  virtual const kadrel::data::IZKString* GetManifestPath(const kadrel::data::IZKString* extensionId) = 0;
};

}  // namespace quaxo::extension
