// The extension handler. Its activation makes an ExtensionRecord of AppServices for every
// extension of the registry (except Flash ones, whose main path ends in ".swf") and gives each
// one with a menu label a main-menu item, numbered "1", "2", ... in registry order. It then
// listens to the registry, registering later additions with the host and unregistering
// removals. An extension whose record cannot be built is dropped with an ERROR line naming its
// manifest; the others go on. Host thread only.
#pragma once

#include <cstdint>

#include "Application/IExtensionHandler.h"
#include "Zorbel.h"
#include "kadrel/base/ZKRef.h"

class IAppServices;
struct ExtensionRecord;

namespace quaxo::services::host {
class IApplicationCallbacks;
}
namespace quaxo::extension {
class IExtension;
class IExtensionRegistry;
class IExtensionRegistryListener;
}  // namespace quaxo::extension

namespace quaxo::zorbel::application {

class ExtensionHandlerImpl final : public IExtensionHandler {
 public:
  // Autoreleased. The host-data record is not read.
  static ExtensionHandlerImpl* Create(const ZorbelHostData* hostData);

  // Looks up "AppServices", "quaxo.internal.IApplicationCallbacks" and
  // "quaxo.extension.IExtensionRegistry", builds the records, then listens to the registry.
  void Activate(services::core::IServiceContext* context) override;
  void Deactivate(services::core::IServiceContext* context) override;

  class Visitor;
  class Listener;

 private:
  ExtensionHandlerImpl() = default;
  ~ExtensionHandlerImpl() override;

  // Stops the listener (its calls would reach this handler) and takes it off the registry.
  void DetachListener();

  // The record now owned by AppServices, or null for a Flash extension or a failure (logged).
  ExtensionRecord* BuildRecord(extension::IExtension* extension);
  void AddMainMenuItem(ExtensionRecord* record, extension::IExtension* extension);
  void ExtensionAdded(extension::IExtension* extension);
  void ExtensionRemoved(extension::IExtension* extension);

  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<services::host::IApplicationCallbacks> m_callbacks;
  kadrel::ZKRef<extension::IExtensionRegistry> m_registry;
  kadrel::ZKRef<extension::IExtensionRegistryListener> m_listener;
  int32_t m_menuCounter = 0;
};

}  // namespace quaxo::zorbel::application
