// The start-on-event load service: at activation it makes the start-on-event handler and hands
// it every registry extension.
#pragma once

#include "Application/IExtensionLoadService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::zorbel::application {

class StartOnEventHandler;

class ExtensionLoadService final : public IExtensionLoadService {
 public:
  // Owned through `out`.
  static void Create(ExtensionLoadService** out);

  // Looks up "quaxo.extension.IExtensionRegistry", "quaxo.event.IEventManager" and
  // "AppServices" (a missing one raises the locator's exception).
  void Activate(services::core::IServiceContext* context) override;
  // Does nothing: the handler goes with the service.
  void Deactivate(services::core::IServiceContext* context) override;
  kadrel::data::IZKList* TakeUndispatchedEvents(const kadrel::data::IZKString* extensionId) override;

 private:
  ExtensionLoadService() = default;
  ~ExtensionLoadService() override;

  kadrel::ZKRef<StartOnEventHandler> m_handler;
};

}  // namespace quaxo::zorbel::application
