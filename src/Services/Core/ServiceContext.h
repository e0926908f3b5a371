// The context of one registered service: its key, the service itself and whether it is
// active (from the return of its Activate until its deactivation begins). Lookups through
// it go to the locator.
#pragma once

#include "Services/Core/IServiceContext.h"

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

  const kadrel::data::IZKString* Key() const { return m_key; }
  IService* Service() const { return m_service; }
  bool IsActive() const;
  void SetActive(bool active);

 private:
  ServiceContext(IServiceLocator* locator, const kadrel::data::IZKString* key, IService* service);
  ~ServiceContext() override;

  IServiceLocator* m_locator;
  const kadrel::data::IZKString* m_key;
  IService* m_service;
  kadrel::data::IZKBool* m_active;
};

}  // namespace quaxo::services::core
