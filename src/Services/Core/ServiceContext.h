// The context of one registered service: its key, the service itself and whether it is
// active (from the return of its Activate until its deactivation begins). Lookups through
// it go to the locator.
#pragma once

#include "Services/Core/IServiceContext.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class IZKBool;
}

namespace quaxo::services::core {

class IService;
class IServiceLocator;

class ServiceContext final : public IServiceContext {
 public:
  // Owned through `out`; keeps an immutable copy of the key and retains the service. The
  // locator is not retained: it outlives its contexts.
  static void Create(ServiceContext** out, IServiceLocator* locator, const kadrel::data::IZKString* key,
                     IService* service);

  kadrel::IZKType* GetService(const kadrel::data::IZKString* key) override;

  const kadrel::data::IZKString* Key() const { return m_key.Get(); }
  IService* Service() const { return m_service.Get(); }
  bool IsActive() const;
  void SetActive(bool active);

 private:
  ServiceContext(IServiceLocator* locator, const kadrel::data::IZKString* key, IService* service);
  ~ServiceContext() override;

  IServiceLocator* m_locator;  // not retained: the locator owns its contexts
  kadrel::ZKRef<const kadrel::data::IZKString> m_key;
  kadrel::ZKRef<IService> m_service;
  kadrel::data::IZKBool* m_active;  // not retained: one of the immortal booleans
};

}  // namespace quaxo::services::core
