// The event factory; it keeps its context and a copy of the host's application name from
// Activate.
#pragma once

#include "Event/IEventFactory.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::event {

class EventFactory final : public IEventFactory {
 public:
  // Autoreleased.
  static EventFactory* New();

  // Looks up the host environment (a missing one raises the locator's exception).
  void Activate(services::core::IServiceContext* context) override;
  void Deactivate(services::core::IServiceContext* context) override;
  ZorbelEvent* CreateExtensionLoadedEvent(const kadrel::data::IZKString* extensionId,
                                          const kadrel::data::IZKString* parameters) override;
  ZorbelEvent* CreateExtensionUnloadedEvent(const kadrel::data::IZKString* extensionId, int32_t closingType) override;
  void FreeEvent(ZorbelEvent* event) override;

 private:
  EventFactory() = default;
  ~EventFactory() override;

  ZorbelEvent* NewEvent(const char* type, const kadrel::data::IZKString* data) const;

  kadrel::ZKRef<services::core::IServiceContext> m_context;
  kadrel::ZKRef<const kadrel::data::IZKString> m_appName;
};

}  // namespace quaxo::event
