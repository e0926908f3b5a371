// The event manager. Listeners of all events live in the same ordered map as the others, under
// the reserved type "keyForAllEvents"; an entry, once made, stays until Deactivate clears all.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Event/IEventManager.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::internal {
class IAsyncEventManager;
}
namespace quaxo::services::torvex {
class ITorvexService;
struct TorvexMessageRecord;
}  // namespace quaxo::services::torvex

namespace quaxo::event {

class EventManager final : public IEventManager {
 public:
  // Autoreleased, empty.
  static EventManager* New();

  // Looks up the posted-work and bus services and registers the relay of the bus status
  // message; a missing service raises the locator's exception.
  void Activate(services::core::IServiceContext* context) override;
  void Deactivate(services::core::IServiceContext* context) override;
  void AddEventListener(const char* type, ZorbelEventListener function, void* context) override;
  void AddEventListenerForAll(ZorbelEventListener function, void* context) override;
  void RemoveEventListener(const char* type, ZorbelEventListener function, void* context) override;
  void RemoveEventListenerForAll(ZorbelEventListener function, void* context) override;
  void DispatchEvent(const ZorbelEvent* event) override;

  // Delivery of one event on the set-up thread: the listeners of all events, then those of its
  // type. Public for the posted task.
  void DeliverEvent(const ZorbelEvent* event);

 private:
  struct Listener {
    ZorbelEventListener function;
    void* context;
    bool operator==(const Listener& other) const { return function == other.function && context == other.context; }
  };

  EventManager() = default;
  ~EventManager() override;

  void DeliverToType(const std::string& type, const ZorbelEvent* event);
  static void RelayBusMessage(const services::torvex::TorvexMessageRecord* message, void* context);

  std::map<std::string, std::vector<Listener>> m_listeners;
  kadrel::ZKRef<internal::IAsyncEventManager> m_posted;
  kadrel::ZKRef<services::torvex::ITorvexService> m_bus;
};

}  // namespace quaxo::event
