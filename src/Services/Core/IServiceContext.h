// Lookup of registered services by key. Any thread may look up while the system is set up
// (the registrations change only during set-up and teardown, on the set-up thread).
#pragma once

#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::services::core {

class IServiceContext : public kadrel::IZKType {
 public:
  // The service registered under `key` (compared by text), not retained; an unknown key
  // throws NoSuchServiceException "Service not found: %@".
  virtual kadrel::IZKType* GetService(const kadrel::data::IZKString* key) = 0;
};

// GetService followed by the verified downcast (ZKBadCast for a service of another type).
template <class Interface>
Interface* GetServiceAs(IServiceContext* context, const kadrel::data::IZKString* key) {
  return kadrel::base::CheckedCast<Interface>(context->GetService(key));
}

// The service registered under the key its interface declares (`Interface::ServiceKey()`).
template <class Interface>
Interface* GetServiceAs(IServiceContext* context) {
  return GetServiceAs<Interface>(context, Interface::ServiceKey());
}

}  // namespace quaxo::services::core
