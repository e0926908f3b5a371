// The bus service, in its least form: the listener registry and the delivery of arriving
// messages through posted work on the set-up thread. There is no bus library behind it yet
// (no controller, no dispatcher): sending gives false, the queries give false or empty
// results, and messages arrive only through ReceiveBusMessage.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "Services/Torvex/ITorvexService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::internal {
class IAsyncEventManager;
}

namespace quaxo::services::torvex {

class TorvexService final : public ITorvexService {
 public:
  // An empty listener table, owned through `out`.
  static void Create(TorvexService** out);

  // Looks up "quaxo::internal::IAsyncEventManager" (retained until Deactivate).
  void Activate(core::IServiceContext* context) override;
  // Empties the listener table and releases the posted-work service.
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

  // What the bus listener does with an arriving message, on any thread: copy and post it.
  void ReceiveBusMessage(const TorvexMessageRecord& message);
  // Calls the type's listeners from a snapshot, skipping those removed meanwhile. Set-up
  // thread (the posted task).
  void DispatchTorvexMessageLocally(const TorvexMessageRecord& message);

 private:
  TorvexService() = default;
  ~TorvexService() override;

  // (function, context), ordered by function address, then context, as unsigned numbers.
  using Listener = std::pair<uintptr_t, uintptr_t>;

  std::map<std::string, std::set<Listener>> m_listeners;
  kadrel::ZKRef<internal::IAsyncEventManager> m_asyncEventManager;
};

}  // namespace quaxo::services::torvex
