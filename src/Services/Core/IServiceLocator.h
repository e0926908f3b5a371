// Registration of services under string keys. Set-up thread only.
#pragma once

#include <type_traits>

#include "Services/Core/IServiceContext.h"

namespace quaxo::services::core {

class IService;

class IServiceLocator : public IServiceContext {
 public:
  // Registers and activates the service at once. A null service is skipped with a WARN line;
  // a key registered before throws NoSuchServiceException "Service already registered: %@";
  // an exception from Activate reaches the caller and leaves the service unregistered.
  virtual void RegisterService(const kadrel::data::IZKString* key, IService* service) = 0;
};

// Registers `service` under the key its interface declares; the interface is named, never
// deduced, so that the key is the one its users look up.
template <class Interface>
void RegisterServiceAs(IServiceLocator* locator, std::type_identity_t<Interface>* service) {
  locator->RegisterService(Interface::ServiceKey(), service);
}

}  // namespace quaxo::services::core
