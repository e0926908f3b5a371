// Starts extensions on their start-on events ("quaxo.extension.IExtensionLoadService").
// Set-up thread only.
#pragma once

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class IZKList;
class IZKString;
}  // namespace kadrel::data

namespace quaxo::zorbel::application {

class IExtensionLoadService : public services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.extension.IExtensionLoadService"); }

  // The events stored for the extension, oldest first, as a new autoreleased list; they leave
  // the store. An id without stored events gives an empty list.
  virtual kadrel::data::IZKList* TakeUndispatchedEvents(const kadrel::data::IZKString* extensionId) = 0;
};

}  // namespace quaxo::zorbel::application
