// The one process-wide core object behind the exported interface. Its construction sets up
// logging, creates, registers and activates every service in a fixed order, hands the host's
// online state, supported types and skin to AppServices and registers every installed
// extension with the host; its destruction deactivates the services from the last registered
// to the first. Set-up thread only.
#pragma once

#include "IZorbel.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::core {
class IServiceLocator;
class ServiceLocator;
}  // namespace quaxo::services::core

namespace quaxo::internal {

class Zorbel final : public IZorbel {
 public:
  // Validates the records (24 "HostData/SkinInfo invalid"), constructs the core and hands it
  // out owned. A failure part-way deactivates what was registered and passes the failure on.
  static void Create(Zorbel** out, const ZorbelHostData* hostData, const ZorbelSkinInfo* skinInfo, bool offline);
  // The core object, not retained; 38 "Zorbel not initialized" when there is none.
  static Zorbel* Instance();
  // The core's service locator, not retained: where a service that comes from outside the
  // library (the identity service) is registered.
  services::core::IServiceLocator* Locator() const;

  void GetApplicationCallbacks(services::host::IApplicationCallbacks** out) override;
  void GetAppServices(IAppServices** out) override;
  void GetEventManager(event::IEventManager** out) override;
  void GetEnvironment(services::host::IEnvironment** out) override;
  void GetKyroService(services::zorbel::IKyroService** out) override;
  void GetGrendService(services::zorbel::IGrendService** out) override;
  void GetTorvexService(services::torvex::ITorvexService** out) override;
  ZorbelErrorCode LoadExtension(const std::string& extensionId, ZorbelLoadExtensionOptions* options) override;
  ZorbelErrorCode UnloadExtension(const std::string& extensionId) override;
  int32_t GetJobs(ZorbelJob*** out) override;
  void PurgeJobs(ZorbelJob** jobs) override;
  ZorbelErrorCode DumpInstallationInfo(char* buffer) override;
  ZorbelErrorCode FlyoutMenuClicked(const std::string& extensionId, const char* data) override;
  void UnloadAllHtmlExtensions() override;

 private:
  Zorbel(const ZorbelHostData* hostData, const ZorbelSkinInfo* skinInfo, bool offline);
  ~Zorbel() override;

  void RegisterRecordsWithHost();

  kadrel::ZKRef<services::core::ServiceLocator> m_locator;
};

}  // namespace quaxo::internal
