// The process-wide registry of the engines' subscriptions to application events and bus
// messages. Each subscription is one listener record, whose address is the context value
// registered with the event manager or the bus service together with a forwarder
// (EngineForwarders.h).
//
// Subscriptions belong to their extension: a record is refused as a duplicate only when its
// extension, type and listener id all match a listed one, and lookups name the extension, so
// one engine can neither block nor remove another's subscription.
//
// One critical section guards the list; it is never held while calling out of the registry, so
// registration with the event manager or the bus happens outside it. Records still listed when
// the library is unloaded are freed without unregistering anything.
#pragma once

#include <cstdint>
#include <string>

namespace quaxo::services::ui::html {

class IHtmlExtension;

struct EngineListenerRecord {
  IHtmlExtension* extension = nullptr;  // not retained: its unload removes its records first
  std::string listenerId;               // chosen by the engine
  std::string type;                     // an event type or a bus message type
};

class HtmlEventListenerRegistry {
 public:
  // Takes the record over and answers true; false for null or a duplicate, which stays the
  // caller's.
  static bool Add(EngineListenerRecord* record);
  // The first record of `extension` with that type and listener id, or null.
  static EngineListenerRecord* FindFirst(const IHtmlExtension* extension, const std::string& type,
                                         const std::string& listenerId);
  // Takes every entry holding the record out of the list and frees the record.
  static void Drop(EngineListenerRecord* record);
  // Positional access, each call under the lock on its own (the list may change in between).
  static int32_t Count();
  // Null outside 0 .. Count() - 1.
  static EngineListenerRecord* At(int32_t position);
};

}  // namespace quaxo::services::ui::html
