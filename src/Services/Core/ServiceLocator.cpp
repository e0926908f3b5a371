/*
 * Keeps the services in two collections: a map from key to context, which answers lookups, and a
 * list, which records the order of registration. Registering activates a service before it enters
 * either collection. The destructor walks a copy of the list backwards and takes each context out
 * of both collections before deactivating its service.
 */
#include "Services/Core/ServiceLocator.h"

#include "Services/Core/IService.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Core/ServiceContext.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::core {

void ServiceLocator::Create(ServiceLocator** out) { *out = new ServiceLocator(); }

ServiceLocator::ServiceLocator() {
  kadrel::data::MutableMap::Create(m_contexts.Out());
  kadrel::data::MutableList::Create(m_registration.Out());
}

kadrel::IZKType* ServiceLocator::GetService(const kadrel::data::IZKString* key) {
  kadrel::IZKType* entry = m_contexts->Get(key);
  if (entry == nullptr) ThrowNoSuchService("Service not found: %@", key);
  return kadrel::base::CheckedCast<ServiceContext>(entry)->Service();
}

void ServiceLocator::RegisterService(const kadrel::data::IZKString* key, IService* service) {
  if (service == nullptr) {
    kadrel::util::LogWarn("Skipped service registration of '%@' due to NULL service", key);
    return;
  }
  if (m_contexts->Get(key) != nullptr) ThrowNoSuchService("Service already registered: %@", key);
  // Held only by this scope until the service's Activate has returned.
  kadrel::ZKRef<ServiceContext> context;
  ServiceContext::Create(context.Out(), this, key, service);
  // The service is in neither collection yet, so a lookup of its own key from inside Activate
  // throws.
  service->Activate(context.Get());
  context->SetActive(true);
  m_registration->Add(context.Get());
  m_contexts->Put(const_cast<kadrel::data::IZKString*>(context->Key()), context.Get());
}

ServiceLocator::~ServiceLocator() {
  // The copy keeps each context alive while it leaves the map and the list.
  kadrel::ZKRef<kadrel::data::IZKList> contexts(m_registration->Clone());
  // With three services the index runs 2, 1, 0; with none it starts at -1 and the loop does not
  // run.
  for (int32_t index = contexts->Count() - 1; index >= 0; --index) {
    try {
      auto* context = kadrel::base::CheckedCast<ServiceContext>(contexts->ObjectAt(index));
      m_contexts->Remove(context->Key());
      m_registration->RemoveObject(context);
      context->SetActive(false);
      context->Service()->Deactivate(context);
      // The one expected reference is that of the copied list; a count of 2 can mean that the
      // service retained its context in Activate and did not release it.
      if (kadrel::IZKType::RetainCount(context) != 1)
        kadrel::util::LogError("Invalid IServiceContext::RetainCount() for '%@'", context->Key());
    } catch (const kadrel::base::ZKException& failure) {
      failure.Log(kadrel::util::kLogError);
    }
  }
  contexts.Reset(nullptr);
}

}  // namespace quaxo::services::core
