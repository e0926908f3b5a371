// Turns the registry's extensions into host records ("quaxo::zorbel::application::
// IExtensionHandler"). Nothing beyond Activate and Deactivate.
#pragma once

#include "Services/Core/IService.h"

namespace quaxo::zorbel::application {

class IExtensionHandler : public services::core::IService {};

}  // namespace quaxo::zorbel::application
