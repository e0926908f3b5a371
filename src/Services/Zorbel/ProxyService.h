// Proxy credentials from the platform maker's desktop service, asked once over the bus at
// activation on the thread "LumaroProxyRequest" and kept for the library's life. The request
// state and the credentials are guarded by the service's monitor; every change of the state
// wakes the waiters. The credentials are never logged.
#pragma once

#include <cstdint>
#include <string>

#include "Services/Torvex/TorvexMessageRecord.h"
#include "Services/Zorbel/IProxyService.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/thread/IZKRunnable.h"

namespace kadrel::thread {
class Thread;
}
namespace quaxo::services::torvex {
class ITorvexService;
}

namespace quaxo::services::zorbel {

class ProxyService final : public IProxyService {
 public:
  // Request state idle, no credentials; owned through `out`.
  static void Create(ProxyService** out);

  // Listens for the desktop service's response and starts the request thread.
  void Activate(core::IServiceContext* context) override;
  // Joins the request thread (no time limit), then removes the listener and releases the bus.
  void Deactivate(core::IServiceContext* context) override;
  bool GetProxyCredentials(std::string& outUserName, std::string& outPassword) override;

  // The bus listener of "torvex.SuiteMessage.mirro.app.ProxySettingsResponse"; the context is
  // the service. Set-up thread.
  static void OnProxySettingsResponse(const torvex::TorvexMessageRecord* message, void* context);

  // The request thread's work. Holds the service unretained: Deactivate joins the thread
  // before the service can go.
  class ProxySettingRequestor final : public kadrel::thread::IZKRunnable {
   public:
    explicit ProxySettingRequestor(ProxyService* service) : m_service(service) {}
    void Run() override;

   private:
    ~ProxySettingRequestor() override = default;
    ProxyService* m_service;
  };

 private:
  ProxyService();
  ~ProxyService() override;

  void SetRequestState(int32_t state);
  void RequestProxySettings();
  void ReadResponse(const std::string& payload);
  void Stop();

  kadrel::ZKRef<torvex::ITorvexService> m_bus;
  kadrel::ZKRef<kadrel::thread::Thread> m_thread;
  // Under the monitor. 0 idle or failed, 1 pending, 2 received.
  int32_t m_requestState = 0;
  std::string m_userName;
  std::string m_password;
};

}  // namespace quaxo::services::zorbel
