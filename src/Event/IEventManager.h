// The application events of the process ("quaxo.event.IEventManager"): listeners per event
// type and for all events, and dispatch. Every event is delivered later, one at a time, on the
// set-up thread, through the posted-work service; DispatchEvent never calls a listener itself.
//
// No lock: adding and removing listeners, delivery and Deactivate run on the set-up thread;
// DispatchEvent only copies the event and posts it, so any thread may call it.
#pragma once

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::event {

class IEventManager : public services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.event.IEventManager"); }

  // Appends (function, context) to the type's listeners; no duplicate check. A null type or
  // function throws std::invalid_argument "type or event was NULL".
  virtual void AddEventListener(const char* type, ZorbelEventListener function, void* context) = 0;
  virtual void AddEventListenerForAll(ZorbelEventListener function, void* context) = 0;
  // Erases every equal (function, context) pair of the type; the same null checks.
  virtual void RemoveEventListener(const char* type, ZorbelEventListener function, void* context) = 0;
  virtual void RemoveEventListenerForAll(ZorbelEventListener function, void* context) = 0;
  // Copies the event and posts its delivery; scope 0 (GLOBAL) is dropped. The caller keeps its
  // record. A null record or type throws std::invalid_argument "event or event->type was NULL".
  virtual void DispatchEvent(const ZorbelEvent* event) = 0;
};

}  // namespace quaxo::event
