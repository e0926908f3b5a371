// Turns the registry's extensions into host records ("quaxo::zorbel::application::
// IExtensionHandler"). Nothing beyond Activate and Deactivate.
#pragma once

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::zorbel::application {

class IExtensionHandler : public services::core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo::zorbel::application::IExtensionHandler");
  }
};

}  // namespace quaxo::zorbel::application
