/*
 * Ties the start-on-event handler to the life of a service: activation finds the handler's
 * services, creates it and walks the registry with it, and later requests for stored events are
 * passed on to it.
 */
#include "Application/ExtensionLoadService.h"

#include "Application/StartOnEventHandler.h"
#include "Event/IEventManager.h"
#include "Extension/IExtensionRegistry.h"
#include "Internal/IAppServices.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::zorbel::application {

void ExtensionLoadService::Create(ExtensionLoadService** out) { *out = new ExtensionLoadService(); }

ExtensionLoadService::~ExtensionLoadService() = default;

void ExtensionLoadService::Activate(services::core::IServiceContext* context) {
  internal::Report(kadrel::util::kLogInfo, "ExtensionLoadService activated");
  auto* registry = services::core::GetServiceAs<extension::IExtensionRegistry>(context);
  auto* eventManager = services::core::GetServiceAs<event::IEventManager>(context);
  auto* appServices = services::core::GetServiceAs<IAppServices>(context);
  StartOnEventHandler* handler = StartOnEventHandler::New(eventManager, appServices);
  // New hands the handler out autoreleased; without this reference it would go with the pool and
  // stop listening.
  m_handler.ResetRetaining(handler);
  // The handler is listening already, but it starts nothing until this walk has filled its table
  // of event types.
  registry->Accept(m_handler.Get());
}

void ExtensionLoadService::Deactivate(services::core::IServiceContext*) {}

kadrel::data::IZKList* ExtensionLoadService::TakeUndispatchedEvents(const kadrel::data::IZKString* extensionId) {
  // Before activation there is no handler, and callers still get a list they can walk.
  if (m_handler == nullptr) return kadrel::data::MutableList::New();
  return m_handler->TakeUndispatchedEvents(extensionId);
}

}  // namespace quaxo::zorbel::application
