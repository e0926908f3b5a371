// What the engines hear of application events and bus messages: the two forwarders registered
// with a listener record as their context, the built-in event type numbers that choose how an
// event is forwarded (never sent), and the JSON texts they send through SendTextToEngine as
// listener id + "&&&" + JSON.
//
// Both forwarders run on the host thread, inside the event manager's and the bus relay's tasks.
#pragma once

#include <cstdint>
#include <string>

#include "Services/Torvex/TorvexMessageRecord.h"
#include "Zorbel.h"

namespace quaxo::services::ui::html {

// 1 to 28 for the built-in event types, 0 for any other type (compared byte for byte).
int32_t EngineEventTypeNumber(const char* type);

// A ZorbelEventListener. An event whose scope has no name raises quaxo::event::EventScopeException
// and sends nothing.
void EngineEventForwarder(const ZorbelEvent* event, void* context);
// A TorvexMessageListenerFn.
void TorvexMessageForwarder(const services::torvex::TorvexMessageRecord* message, void* context);

// The compact JSON texts, apart so that they can be checked alone.
std::string PlainEventJson(const ZorbelEvent& event);
std::string KyroEventJson(const ZorbelEvent& event, int32_t typeNumber);
std::string TorvexMessageJson(const services::torvex::TorvexMessageRecord& message);

}  // namespace quaxo::services::ui::html
