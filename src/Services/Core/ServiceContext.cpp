/*
 * Ties one registered service to its key and passes the service's lookups back to the locator. A
 * new context starts inactive; the locator switches the flag on once Activate has returned and off
 * just before it calls Deactivate.
 */
#include "Services/Core/ServiceContext.h"

#include "Services/Core/IService.h"
#include "Services/Core/IServiceLocator.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::core {

void ServiceContext::Create(ServiceContext** out, IServiceLocator* locator, const kadrel::data::IZKString* key,
                            IService* service) {
  *out = new ServiceContext(locator, key, service);
}

ServiceContext::ServiceContext(IServiceLocator* locator, const kadrel::data::IZKString* key, IService* service)
    : m_locator(locator),
      m_key(static_cast<const kadrel::data::IZKString*>(key->Clone())),
      m_service(kadrel::IZKType::Retain(service)),
      m_active(kadrel::data::Bool::False()) {}

ServiceContext::~ServiceContext() {
  // The locator clears the flag before it drops a context, so a flag still set here means the
  // context went away without a deactivation.
  if (IsActive()) kadrel::util::LogError("Disposing IServiceContext for active service '%@'", m_key.Get());
}

kadrel::IZKType* ServiceContext::GetService(const kadrel::data::IZKString* key) { return m_locator->GetService(key); }

bool ServiceContext::IsActive() const { return m_active->Value(); }

void ServiceContext::SetActive(bool active) {
  m_active = active ? kadrel::data::Bool::True() : kadrel::data::Bool::False();
}

}  // namespace quaxo::services::core
