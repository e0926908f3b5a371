/*
 * Starts extensions on demand and holds the events that caused it. Visit fills a table from event
 * type to extension ids, and HandleEvent looks an incoming type up there, loads the extensions not
 * yet loaded and stores a copy of the event under each id. TakeUndispatchedEvents later empties
 * that store for one id. An event that arrives before the registry walk finds no ids and is not
 * kept.
 */
#include "Application/StartOnEventHandler.h"

#include "Application/UndispatchedEvent.h"
#include "Event/IEventManager.h"
#include "Extension/IExtension.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/Report.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/List.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::zorbel::application {
namespace {

using kadrel::IZKType;
using kadrel::base::CheckedCast;
using kadrel::data::IZKString;
using kadrel::data::MutableList;
using kadrel::data::MutableMap;

}  // namespace

StartOnEventHandler* StartOnEventHandler::New(event::IEventManager* eventManager, IAppServices* appServices) {
  auto* handler = IZKType::AutoRelease(new StartOnEventHandler(eventManager, appServices));
  // The event manager is given the handler as a bare context pointer, so the destructor has to
  // take the same pair of function and pointer off again.
  eventManager->AddEventListenerForAll(&StartOnEventHandler::OnEvent, handler);
  return handler;
}

StartOnEventHandler::StartOnEventHandler(event::IEventManager* eventManager, IAppServices* appServices)
    : m_eventManager(IZKType::Retain(eventManager)), m_appServices(IZKType::Retain(appServices)) {
  MutableMap::Create(m_startOn.Out());
  MutableMap::Create(m_undispatched.Out());
}

StartOnEventHandler::~StartOnEventHandler() {
  // An exception leaving a destructor would end the process, so a failed removal is swallowed.
  try {
    m_eventManager->RemoveEventListenerForAll(&StartOnEventHandler::OnEvent, this);
  } catch (...) {
  }
}

bool StartOnEventHandler::Visit(extension::IExtension* extension) {
  kadrel::data::IZKList* events = extension->GetStartOnEvents();
  if (events == nullptr) return true;
  auto* id = const_cast<IZKString*>(extension->GetId());
  for (int32_t i = 0; i < events->Count(); ++i) {
    IZKType* type = events->ObjectAt(i);
    auto* ids = CheckedCast<MutableList>(m_startOn->Get(type));
    if (ids == nullptr) {
      // The first extension to name a type makes its list and later ones join it: if A and B both
      // name one type, its list becomes A, B.
      ids = MutableList::New();
      m_startOn->Put(type, ids);
    }
    ids->Add(id);
  }
  return true;
}

void StartOnEventHandler::OnEvent(const ZorbelEvent* event, void* context) {
  static_cast<StartOnEventHandler*>(context)->HandleEvent(event);
}

void StartOnEventHandler::HandleEvent(const ZorbelEvent* event) {
  if (event == nullptr || event->type == nullptr) return;
  kadrel::base::AutoReleasePoolScope pool;
  auto* ids = CheckedCast<MutableList>(m_startOn->Get(kadrel::data::StringFromUTF8(event->type)));
  if (ids == nullptr) return;
  // The loads below may reach listeners; walk a snapshot.
  auto* snapshot = CheckedCast<kadrel::data::IZKList>(ids->Clone());
  IZKType::AutoRelease(snapshot);
  for (int32_t i = 0; i < snapshot->Count(); ++i) {
    auto* id = CheckedCast<IZKString>(snapshot->ObjectAt(i));
    const char* idText = id->UTF8String();
    ExtensionRecord* record = m_appServices->FindRecordById(idText);
    // An extension that is already loaded, or has no record, is neither started nor given a stored
    // copy.
    if (record == nullptr || record->isLoaded) continue;
    internal::Report(kadrel::util::kLogInfo, "Starting extension '%s' on event '%s'", idText, event->type);
    ZorbelLoadExtension(idText);
    // Looked up after the load, since a TakeUndispatchedEvents call made during it would have
    // removed the list.
    auto* stored = CheckedCast<MutableList>(m_undispatched->Get(id));
    if (stored == nullptr) {
      stored = MutableList::New();
      m_undispatched->Put(id, stored);
    }
    // Makes room before adding: with 16 events stored, the oldest at index 0 goes, 15 remain and
    // the new one makes 16 again.
    if (stored->Count() >= kMaxStoredEventsPerExtension) stored->RemoveRange({0, 1});
    stored->Add(UndispatchedEvent::New(event));
  }
}

kadrel::data::IZKList* StartOnEventHandler::TakeUndispatchedEvents(const IZKString* extensionId) {
  auto* stored = CheckedCast<MutableList>(m_undispatched->Get(extensionId));
  if (stored == nullptr) return MutableList::New();
  // Cloned before the entry is removed, because the map's list may go with it; the caller's copy
  // is unaffected by events stored later.
  auto* events = IZKType::AutoRelease(CheckedCast<kadrel::data::IZKList>(stored->Clone()));
  m_undispatched->Remove(extensionId);
  return events;
}

}  // namespace quaxo::zorbel::application
