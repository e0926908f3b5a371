/*
 * Builds heap-allocated event records for the loading and unloading of an extension. Both Create
 * methods format an XML payload, log it and pass it to NewEvent, which fills the record with
 * copies of its texts; FreeEvent takes such a record apart again. Activate should come first,
 * because it supplies the application name that NewEvent writes as appId.
 */
#include "Event/EventFactory.h"

#include "Internal/RecordHelpers.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Utility/XmlEscape.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"

namespace quaxo::event {

EventFactory* EventFactory::New() { return kadrel::IZKType::AutoRelease(new EventFactory()); }

EventFactory::~EventFactory() = default;

void EventFactory::Activate(services::core::IServiceContext* context) {
  m_context.ResetRetaining(context);
  auto* environment = services::core::GetServiceAs<services::host::IEnvironment>(context);
  // A null environment or name leaves m_appName unset, and NewEvent then writes an empty appId
  // instead of failing.
  const kadrel::data::IZKString* name = environment != nullptr ? environment->GetAppName() : nullptr;
  m_appName.ResetRetaining(name);
}

// Lets go of the context but not of m_appName, so a record made after this still carries the
// application id.
void EventFactory::Deactivate(services::core::IServiceContext*) { m_context.Reset(nullptr); }

// Copying the texts lets the record outlive the formatted data string. The extensionId field stays
// null because the id travels inside the XML data.
ZorbelEvent* EventFactory::NewEvent(const char* type, const kadrel::data::IZKString* data) const {
  auto* event = new ZorbelEvent{};
  event->type = CopyRecordText(type);
  event->scope = ZorbelEventScope_APPLICATION;
  event->appId = CopyRecordText(m_appName ? m_appName->UTF8String() : "");
  event->extensionId = nullptr;
  event->data = CopyRecordText(data->UTF8String());
  return event;
}

ZorbelEvent* EventFactory::CreateExtensionLoadedEvent(const kadrel::data::IZKString* extensionId,
                                                      const kadrel::data::IZKString* parameters) {
  if (extensionId == nullptr) kadrel::base::ThrowNullPtr();
  const kadrel::data::IZKString* escaped =
      parameters != nullptr ? utility::XmlEscape(parameters) : kadrel::data::EmptyString();
  const kadrel::data::IZKString* data = kadrel::data::StringWithFormat(
      "<ExtensionLoadedEvent><Id>%@</Id><Params>%@</Params></ExtensionLoadedEvent>", extensionId, escaped);
  // The payload is an argument, not the format itself, so a percent sign in the parameters is
  // printed as it stands.
  kadrel::util::LogInfo("%@", data);
  return NewEvent("com.norvane.quaxo.events.ExtensionLoaded", data);
}

ZorbelEvent* EventFactory::CreateExtensionUnloadedEvent(const kadrel::data::IZKString* extensionId,
                                                        int32_t closingType) {
  if (extensionId == nullptr) kadrel::base::ThrowNullPtr();
  const kadrel::data::IZKString* data = kadrel::data::StringWithFormat(
      "<ExtensionUnloadedEvent><Id>%@</Id><ClosingType>%d</ClosingType></ExtensionUnloadedEvent>", extensionId,
      closingType);
  kadrel::util::LogInfo("%@", data);
  return NewEvent("com.norvane.quaxo.events.ExtensionUnloaded", data);
}

// Meant for records from NewEvent, whose texts come from CopyRecordText. The texts go first, since
// their pointers are lost with the record.
void EventFactory::FreeEvent(ZorbelEvent* event) {
  if (event == nullptr) return;
  FreeRecordText(event->type);
  FreeRecordText(event->appId);
  FreeRecordText(event->extensionId);
  FreeRecordText(event->data);
  delete event;
}

}  // namespace quaxo::event
