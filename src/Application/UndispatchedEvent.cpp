/*
 * Copies an event's texts into strings of its own, so that a stored event stays readable after the
 * sender's record is gone.
 */
#include "Application/UndispatchedEvent.h"

#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::zorbel::application {
namespace {

// The added reference is the one the ZKRef member takes over and later releases.
const kadrel::data::IZKString* Copy(const char* text) {
  return text != nullptr ? kadrel::IZKType::Retain(kadrel::data::StringFromUTF8(text)) : nullptr;
}

}  // namespace

UndispatchedEvent* UndispatchedEvent::New(const ZorbelEvent* event) {
  return kadrel::IZKType::AutoRelease(new UndispatchedEvent(event));
}

UndispatchedEvent::UndispatchedEvent(const ZorbelEvent* event)
    : m_type(Copy(event->type)),
      m_scope(event->scope),
      m_appId(Copy(event->appId)),
      m_extensionId(Copy(event->extensionId)),
      m_data(Copy(event->data)) {}

UndispatchedEvent::~UndispatchedEvent() = default;

}  // namespace quaxo::zorbel::application
