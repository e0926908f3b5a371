// The one registry of the system's services, owned by the core object. Registering a service
// activates it at once; destroying the locator deactivates the services from the last
// registered to the first, so that during its Deactivate a service can still look up every
// service registered before it but none registered after it.
//
// No lock: registrations change only during set-up and teardown on the set-up thread; other
// threads only look up, while the map does not change.
#pragma once

#include "Services/Core/IServiceLocator.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class MutableList;
class MutableMap;
}  // namespace kadrel::data

namespace quaxo::services::core {

class ServiceLocator final : public IServiceLocator {
 public:
  // An empty locator owned through `out`.
  static void Create(ServiceLocator** out);

  kadrel::IZKType* GetService(const kadrel::data::IZKString* key) override;
  void RegisterService(const kadrel::data::IZKString* key, IService* service) override;

 private:
  ServiceLocator();
  // Deactivates every service, last registered first.
  ~ServiceLocator() override;

  kadrel::ZKRef<kadrel::data::MutableMap> m_contexts;       // key -> ServiceContext
  kadrel::ZKRef<kadrel::data::MutableList> m_registration;  // ServiceContext, in order of registration
};

}  // namespace quaxo::services::core
