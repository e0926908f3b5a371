// The core object's interface: the exported functions reach the services through it. Set-up
// thread only. The accessors hand out a retained service (the caller releases it) or throw:
// NoSuchServiceException for a key that is not registered, ZKBadCast for a service of another
// type.
#pragma once

#include <cstdint>
#include <string>

#include "Zorbel.h"
#include "kadrel/base/IZKType.h"

class IAppServices;

namespace quaxo::event {
class IEventManager;
}
namespace quaxo::services::host {
class IApplicationCallbacks;
class IEnvironment;
}  // namespace quaxo::services::host
namespace quaxo::services::zorbel {
class IKyroService;
class IGrendService;
}  // namespace quaxo::services::zorbel
namespace quaxo::services::torvex {
class ITorvexService;
}

namespace quaxo::internal {

class IZorbel : public kadrel::IZKType {
 public:
  virtual void GetApplicationCallbacks(services::host::IApplicationCallbacks** out) = 0;
  virtual void GetAppServices(IAppServices** out) = 0;
  virtual void GetEventManager(event::IEventManager** out) = 0;
  virtual void GetEnvironment(services::host::IEnvironment** out) = 0;
  // No part of the library registers the identity service: this throws unless one from
  // outside was registered under its key.
  virtual void GetKyroService(services::zorbel::IKyroService** out) = 0;
  virtual void GetGrendService(services::zorbel::IGrendService** out) = 0;
  virtual void GetTorvexService(services::torvex::ITorvexService** out) = 0;
  // 38 for an id without a record or a record that is not HTML, else the user-interface
  // service's result. An empty id throws ZKIllegalArgument.
  virtual ZorbelErrorCode LoadExtension(const std::string& extensionId, ZorbelLoadExtensionOptions* options) = 0;
  virtual ZorbelErrorCode UnloadExtension(const std::string& extensionId) = 0;
  // Stores a new null-terminated array (one record per job) through `out`; returns the count.
  virtual int32_t GetJobs(ZorbelJob*** out) = 0;
  virtual void PurgeJobs(ZorbelJob** jobs) = 0;
  // `buffer` has 4096 bytes and receives the dump file's path; 25 when the path was cut.
  virtual ZorbelErrorCode DumpInstallationInfo(char* buffer) = 0;
  // Dispatches "com.norvane.quaxo.events.flyoutMenuClicked"; returns 0.
  virtual ZorbelErrorCode FlyoutMenuClicked(const std::string& extensionId, const char* data) = 0;
  // Never throws.
  virtual void UnloadAllHtmlExtensions() = 0;
};

}  // namespace quaxo::internal
