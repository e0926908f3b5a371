// The services the bus service finds at activation: posted work and the host environment.
#pragma once

#include "Internal/AsyncEventManager.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "kadrel/base/ZKRef.h"

namespace zorbel::test {

inline void RegisterBusPeers(quaxo::services::core::ServiceLocator* locator, const ZorbelHostData* hostData) {
  kadrel::ZKRef<quaxo::internal::AsyncEventManager> manager;
  quaxo::internal::AsyncEventManager::Create(manager.Out());
  locator->RegisterService(quaxo::internal::IAsyncEventManager::ServiceKey(), manager.Get());
  kadrel::ZKRef<quaxo::services::host::Environment> environment;
  quaxo::services::host::Environment::Create(environment.Out(), hostData);
  locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment.Get());
}

}  // namespace zorbel::test
