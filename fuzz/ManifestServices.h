// The services a manifest reader looks up, made fresh for each input: the real host
// environment (from a host-data record for the host "PHXS" 11.2 in en_US, the host the
// manifest fixtures are written for) and the real localisation service.
#pragma once

#include <cstring>

#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "Services/Zorbel/LocalizationService.h"
#include "Zorbel.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/StringFactories.h"

namespace zorbel::fuzz {

// Autoreleased; fresh so that no cached messages file outlives its input.
inline quaxo::services::core::ServiceLocator* NewManifestServices() {
  ZorbelHostData host;
  std::memset(&host, 0, sizeof host);
  host.version = 20;
  host.appName = const_cast<char*>("PHXS");
  host.appVersion = const_cast<char*>("11.2");
  host.locale = const_cast<char*>("en_US");
  host.userInterfaceLocale = const_cast<char*>("en_US");

  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  quaxo::services::core::ServiceLocator::Create(locator.Out());
  kadrel::ZKRef<quaxo::services::host::Environment> environment;
  quaxo::services::host::Environment::Create(environment.Out(), &host);
  locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment.Get());
  locator->RegisterService(quaxo::services::zorbel::ILocalizationService::ServiceKey(),
                           quaxo::services::zorbel::LocalizationService::Create());
  return kadrel::IZKType::AutoRelease(locator.Detach());
}

}  // namespace zorbel::fuzz
