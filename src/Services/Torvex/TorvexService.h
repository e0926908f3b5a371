// The bus service on the imported bus libraries (TorvexControl, TorvexMessage5): configures the
// bus with the host's application id and version, sends, answers the application-control
// queries, and relays every message the bus delivers to the listeners of its type on the set-up
// thread. A controller or dispatcher the libraries refuse at activation is not asked for again:
// the service goes on without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Services/Torvex/ITorvexService.h"
#include "kadrel/base/ZKRef.h"
#include "torvex/TorvexControl.h"
#include "torvex/TorvexMessage5.h"

namespace quaxo::internal {
class IAsyncEventManager;
}

namespace quaxo::services::torvex {

class TorvexService;

// The listener the dispatcher calls on a thread of the bus library: copies the message and
// posts it to the set-up thread, nothing else.
class MyMessageListener final : public norvane::torvex::api5::ITorvexMessageListener {
 public:
  explicit MyMessageListener(TorvexService* service) : m_service(service) {}
  void OnMessage(const norvane::torvex::api5::TorvexMessage& message) override;
  ~MyMessageListener() override = default;

 private:
  TorvexService* m_service;  // the service that embeds it
};

class TorvexService final : public ITorvexService {
 public:
  // An empty listener table, no controller, no dispatcher; owned through `out`.
  static void Create(TorvexService** out);

  // The posted-work service, the controller, the host's application id and version, the bus
  // configuration, the dispatcher and the bus listener.
  void Activate(core::IServiceContext* context) override;
  // Releases the bus instances, empties the listener table and releases the posted-work service.
  void Deactivate(core::IServiceContext* context) override;
  bool AddTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) override;
  bool RemoveTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) override;
  bool SendTorvexMessage(const TorvexMessageRecord& message, bool payloadIsBase64) override;
  bool DispatchTorvexMessageLocallyAsync(const TorvexMessageRecord& message) override;
  std::vector<TorvexEndPoint> GetEndPoints(bool all) override;
  std::vector<std::string> GetTargetSpecifiers() override;
  bool LaunchApp(const char* productCode, bool focus, const char* commandLine) override;
  bool IsAppRunning(const char* productCode) override;
  bool IsAppInstalled(const char* productCode) override;
  std::string GetAppPath(const char* productCode) override;

  // Calls the type's listeners from a snapshot, skipping those removed meanwhile. Set-up
  // thread (the posted task).
  void DispatchTorvexMessageLocally(const TorvexMessageRecord& message);

 private:
  TorvexService();
  ~TorvexService() override;

  void ReleaseBus();
  // Every end point of the bus, copied out and the library's array given back.
  std::vector<norvane::torvex::api5::EndPoint> AllEndPoints();
  std::vector<norvane::torvex::api5::EndPoint> MatchDestinations(const TorvexMessageRecord& message);

  // (function, context), ordered by function address, then context, as unsigned numbers.
  using Listener = std::pair<uintptr_t, uintptr_t>;

  std::map<std::string, std::set<Listener>> m_listeners;
  kadrel::ZKRef<internal::IAsyncEventManager> m_asyncEventManager;
  norvane::torvex::api5::ITorvexController* m_controller = nullptr;
  norvane::torvex::api5::ITorvexMessageDispatcher* m_dispatcher = nullptr;
  std::string m_appId;
  std::string m_appVersion;
  MyMessageListener m_busListener;
  // Sends run on RPC and proxy-request threads.
  std::atomic<bool> m_firstSendDone{false};
};

}  // namespace quaxo::services::torvex
