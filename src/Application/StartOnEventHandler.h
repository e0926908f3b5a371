// Listens to every application event and starts, through the exported ZorbelLoadExtension,
// each extension that names the event's type among its start-on events and is not loaded yet,
// keeping a copy of the event for it. Delivery runs on the set-up thread (the event manager
// posts every event there); no lock.
#pragma once

#include <cstdint>

#include "Extension/IExtensionRegistryVisitor.h"
#include "Zorbel.h"
#include "kadrel/base/ZKRef.h"

class IAppServices;

namespace kadrel::data {
class IZKList;
class IZKString;
class MutableMap;
}  // namespace kadrel::data
namespace quaxo::event {
class IEventManager;
}

namespace quaxo::zorbel::application {

class StartOnEventHandler final : public extension::IExtensionRegistryVisitor {
 public:
  // The store keeps at most this many events per extension, dropping the oldest: an extension
  // that never loads must not make it grow for the whole session.
  static constexpr int32_t kMaxStoredEventsPerExtension = 16;

  // Autoreleased; registers its event function for all events.
  static StartOnEventHandler* New(event::IEventManager* eventManager, IAppServices* appServices);

  // Enters the extension's id under each of its start-on event types.
  bool Visit(extension::IExtension* extension) override;
  kadrel::data::IZKList* TakeUndispatchedEvents(const kadrel::data::IZKString* extensionId);

  static void OnEvent(const ZorbelEvent* event, void* context);

 private:
  StartOnEventHandler(event::IEventManager* eventManager, IAppServices* appServices);
  // Removes its event function from the event manager.
  ~StartOnEventHandler() override;

  void HandleEvent(const ZorbelEvent* event);

  kadrel::ZKRef<event::IEventManager> m_eventManager;
  kadrel::ZKRef<IAppServices> m_appServices;
  kadrel::ZKRef<kadrel::data::MutableMap> m_startOn;       // event type -> MutableList of extension ids
  kadrel::ZKRef<kadrel::data::MutableMap> m_undispatched;  // extension id -> MutableList of UndispatchedEvent
};

}  // namespace quaxo::zorbel::application
