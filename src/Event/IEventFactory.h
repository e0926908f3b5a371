// Builds the loaded and unloaded event records ("quaxo.event.IEventFactory"). Registered and
// activated at set-up; the library's own senders build their events themselves. Host thread.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::event {

class IEventFactory : public services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.event.IEventFactory"); }

  // A new record owned by the caller (release it with FreeEvent): type
  // "com.norvane.quaxo.events.ExtensionLoaded", scope APPLICATION, the host's application id,
  // no extension id, and the XML data with the id and the escaped parameters (null: empty).
  // A null id throws ZKNullPtr.
  virtual ZorbelEvent* CreateExtensionLoadedEvent(const kadrel::data::IZKString* extensionId,
                                                  const kadrel::data::IZKString* parameters) = 0;
  // The same for "com.norvane.quaxo.events.ExtensionUnloaded" with the closing type.
  virtual ZorbelEvent* CreateExtensionUnloadedEvent(const kadrel::data::IZKString* extensionId,
                                                    int32_t closingType) = 0;
  // Frees a record made here, with its texts. Null is ignored.
  virtual void FreeEvent(ZorbelEvent* event) = 0;
};

}  // namespace quaxo::event
