/*
 * Keeps listeners by event type and delivers events to them after the sender has returned.
 * DispatchEvent copies an event into a task and posts it; when the task runs, it calls
 * DeliverEvent, which walks the listeners of all events and then those of the event's own type.
 * Messages from the bus take the same path, since RelayBusMessage turns them into events for
 * DispatchEvent. Activate has to run before any dispatch, because without the posted-work service
 * the task is released undelivered.
 */
#include "Event/EventManager.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "Internal/IAsyncEventManager.h"
#include "Internal/ITask.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Torvex/ITorvexService.h"
#include "Utility/Base64.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::event {
namespace {

// Shares the map's key space with real event types, so no event may use this text as its type:
// DeliverEvent would walk the same list twice for it.
constexpr const char* kAllEvents = "keyForAllEvents";
constexpr const char* kBusStatusType = "torvex.SuiteMessage.com.norvane.quelm.QuelmKyroStatus";

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

void* Address(ZorbelEventListener function) { return reinterpret_cast<void*>(function); }

// One event copied for its later delivery; keeps the manager alive until it has run.
class DispatchEventTask final : public internal::ITask {
 public:
  // A std::string cannot be built from a null pointer, so null optional texts become empty ones:
  // the null extensionId of a relayed bus message reaches listeners as "". The type needs no such
  // test, as DispatchEvent has already refused null.
  DispatchEventTask(EventManager* manager, const ZorbelEvent& event)
      : m_manager(kadrel::IZKType::Retain(manager)),
        m_type(event.type),
        m_scope(event.scope),
        m_appId(event.appId != nullptr ? event.appId : ""),
        m_extensionId(event.extensionId != nullptr ? event.extensionId : ""),
        m_data(event.data != nullptr ? event.data : "") {}

  // The record borrows the task's strings, so its pointers hold only while the task lives; a
  // listener that needs a text later must copy it.
  void Run() override {
    ZorbelEvent event{const_cast<char*>(m_type.c_str()), m_scope, const_cast<char*>(m_appId.c_str()),
                      const_cast<char*>(m_extensionId.c_str()), const_cast<char*>(m_data.c_str())};
    try {
      m_manager->DeliverEvent(&event);
    } catch (...) {
      internal::Report(kadrel::util::kLogError, "Received Exception in DispatchEventTask");
    }
  }

 private:
  ~DispatchEventTask() override = default;

  kadrel::ZKRef<EventManager> m_manager;
  std::string m_type;
  int32_t m_scope;
  std::string m_appId;
  std::string m_extensionId;
  std::string m_data;
};

}  // namespace

EventManager* EventManager::New() { return kadrel::IZKType::AutoRelease(new EventManager()); }

EventManager::~EventManager() = default;

// Both lookups come before anything is stored, so an exception from either leaves the members as
// they were. The bus gets this object as a bare pointer, which is why Deactivate must unregister
// it.
void EventManager::Activate(services::core::IServiceContext* context) {
  auto* posted = services::core::GetServiceAs<internal::IAsyncEventManager>(context);
  auto* bus = services::core::GetServiceAs<services::torvex::ITorvexService>(context);
  m_posted.ResetRetaining(posted);
  m_bus.ResetRetaining(bus);
  if (m_bus) m_bus->AddTorvexMessageListener(kBusStatusType, &EventManager::RelayBusMessage, this);
}

// Clearing the listeners means that tasks still queued find nobody to call when they run. The
// relay is removed with the same type, function and context as it was added with, and before m_bus
// is dropped, since the call needs it.
void EventManager::Deactivate(services::core::IServiceContext*) {
  m_listeners.clear();
  m_posted.Reset(nullptr);
  if (m_bus) m_bus->RemoveTorvexMessageListener(kBusStatusType, &EventManager::RelayBusMessage, this);
  m_bus.Reset(nullptr);
}

void EventManager::AddEventListener(const char* type, ZorbelEventListener function, void* context) {
  if (type == nullptr || function == nullptr) throw std::invalid_argument("type or event was NULL");
  static constexpr const char* kName = "quaxo::event::EventManager::AddEventListener";
  internal::Report(kadrel::util::kLogDebug, "%s| %s starts type: %s", SourceFile(), kName, type);
  // The first listener of a type creates its entry. A pair added twice is called twice per event,
  // yet a single removal erases both.
  m_listeners[type].push_back(Listener{function, context});
  internal::Report(kadrel::util::kLogDebug, "%s| %s ends type: %s", SourceFile(), kName, type);
}

void EventManager::AddEventListenerForAll(ZorbelEventListener function, void* context) {
  AddEventListener(kAllEvents, function, context);
}

void EventManager::RemoveEventListener(const char* type, ZorbelEventListener function, void* context) {
  if (type == nullptr || function == nullptr) throw std::invalid_argument("type or event was NULL");
  static constexpr const char* kName = "quaxo::event::EventManager::RemoveEventListener";
  kadrel::util::WriteTraceLine("%s| %s starts type: %s", SourceFile(), kName, type);
  auto entry = m_listeners.find(type);
  if (entry != m_listeners.end()) {
    // A failure while logging must not keep the listener from being erased.
    try {
      kadrel::util::LogTrace(
          "EventManager::RemoveEventListenerFromList: removing listener callback(function %p, "
          "context 0x%x)...",
          Address(function), static_cast<unsigned>(reinterpret_cast<uintptr_t>(context)));
    } catch (...) {
    }
    // The vector may end up empty but its entry stays, so DeliverToType finds the type and checks
    // each listener singly.
    std::erase(entry->second, Listener{function, context});
  }
  kadrel::util::WriteTraceLine("%s| %s ends type: %s", SourceFile(), kName, type);
}

void EventManager::RemoveEventListenerForAll(ZorbelEventListener function, void* context) {
  RemoveEventListener(kAllEvents, function, context);
}

void EventManager::DispatchEvent(const ZorbelEvent* event) {
  if (event == nullptr || event->type == nullptr) throw std::invalid_argument("event or event->type was NULL");
  static constexpr const char* kName = "quaxo::event::EventManager::DispatchEvent";
  kadrel::util::WriteTraceLine("%s| %s starts type: %s", SourceFile(), kName, event->type);
  // Only GLOBAL is held back here; any other scope value is posted with the scope it came with.
  if (event->scope == ZorbelEventScope_GLOBAL) {
    kadrel::util::WriteTraceLine("Global event dispatch.");
  } else {
    kadrel::util::WriteTraceLine("Application event dispatch.");
    auto* task = new DispatchEventTask(this, *event);
    // A refused task was not queued and is still ours: release it rather than leak it.
    if (m_posted == nullptr || !m_posted->PostTask(task)) kadrel::IZKType::Release(task);
  }
  // Reads the type from the caller's record, not from the task, which may already have been
  // released.
  kadrel::util::WriteTraceLine("%s| %s ends type: %s", SourceFile(), kName, event->type);
}

void EventManager::DeliverEvent(const ZorbelEvent* event) {
  DeliverToType(kAllEvents, event);
  DeliverToType(event->type, event);
}

// Walks a copy of the list, because a listener may add or remove listeners while it is called and
// so invalidate iterators into the live vector. With A and B registered, if A removes B and adds
// C, B is skipped with a warning and C is first called for the next event.
void EventManager::DeliverToType(const std::string& type, const ZorbelEvent* event) {
  auto entry = m_listeners.find(type);
  if (entry == m_listeners.end()) return;
  const std::vector<Listener> snapshot = entry->second;
  for (const Listener& listener : snapshot) {
    // Looked up afresh on each round, since the previous listener may have caused Deactivate to
    // clear the whole map.
    entry = m_listeners.find(type);
    if (entry == m_listeners.end()) {
      internal::Report(kadrel::util::kLogWarn,
                       "EventManager::DispatchEventLocallyImpl: listeners of type \"%s\" has been removed, ignore it!",
                       type.c_str());
      return;
    }
    const std::vector<Listener>& current = entry->second;
    // Compares by value, so a listener removed and added again during the walk still counts as
    // present.
    if (std::find(current.begin(), current.end(), listener) == current.end()) {
      internal::Report(kadrel::util::kLogWarn,
                       "EventManager::DispatchEventLocallyImpl: listeners of (type \"%s\", function %p) has been "
                       "removed, ignore it!",
                       type.c_str(), Address(listener.function));
      continue;
    }
    internal::Report(kadrel::util::kLogTrace,
                     "EventManager::DispatchEventLocallyImpl: calling (type \"%s\", function %p)...", type.c_str(),
                     Address(listener.function));
    listener.function(event, listener.context);
    internal::Report(kadrel::util::kLogTrace,
                     "EventManager::DispatchEventLocallyImpl: done of callback(type \"%s\", function %p) ...",
                     type.c_str(), Address(listener.function));
  }
}

void EventManager::RelayBusMessage(const services::torvex::TorvexMessageRecord* message, void* context) {
  if (context == nullptr || message == nullptr) return;
  auto* manager = static_cast<EventManager*>(context);
  // Temporaries autoreleased below last until this scope ends, which is late enough because
  // DispatchEvent copies the texts before it returns.
  kadrel::base::AutoReleasePoolScope pool;
  kadrel::data::MutableString* encoded = kadrel::data::MutableString::New(0);
  // Base64 text contains no XML markup characters, so the payload can go into the element without
  // escaping.
  utility::Base64Encode(message->payload.c_str(), encoded);
  const kadrel::data::IZKString* data = kadrel::data::StringWithFormat("<data><payload>%@</payload></data>", encoded);
  ZorbelEvent event{const_cast<char*>(message->type.c_str()), ZorbelEventScope_APPLICATION,
                    const_cast<char*>(message->appId.c_str()), nullptr, const_cast<char*>(data->UTF8String())};
  manager->DispatchEvent(&event);
}

}  // namespace quaxo::event
