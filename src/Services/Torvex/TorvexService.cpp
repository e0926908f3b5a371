#include "Services/Torvex/TorvexService.h"

#include <vector>

#include "Internal/IAsyncEventManager.h"
#include "Internal/ITask.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::torvex {
namespace {

uintptr_t Address(TorvexMessageListenerFn function) { return reinterpret_cast<uintptr_t>(function); }

// The low 32 bits, as the "0x%x" of the trace lines shows them.
unsigned int Low(uintptr_t value) { return static_cast<unsigned int>(value); }

// One received message on its way to the set-up thread; keeps the service alive until run.
class DispatchTorvexMessageTask final : public internal::ITask {
 public:
  DispatchTorvexMessageTask(const TorvexMessageRecord& message, TorvexService* service)
      : m_message(message), m_service(kadrel::IZKType::Retain(service)) {}

  void Run() override {
    try {
      m_service->DispatchTorvexMessageLocally(m_message);
    } catch (...) {
      internal::ReportError("Received Exception in DispatchTorvexMessageTask");
    }
  }

 private:
  ~DispatchTorvexMessageTask() override = default;

  TorvexMessageRecord m_message;
  kadrel::ZKRef<TorvexService> m_service;
};

}  // namespace

void TorvexService::Create(TorvexService** out) { *out = new TorvexService(); }

TorvexService::~TorvexService() = default;

void TorvexService::Activate(core::IServiceContext* context) {
  auto* manager = core::GetServiceAs<internal::IAsyncEventManager>(context);
  m_asyncEventManager.ResetRetaining(manager);
}

void TorvexService::Deactivate(core::IServiceContext*) {
  m_listeners.clear();
  m_asyncEventManager.Reset(nullptr);
}

bool TorvexService::AddTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) {
  if (type == nullptr || function == nullptr) return false;
  kadrel::util::LogTrace(
      "TorvexService::AddTorvexMessageListener: adding listener(type \"%s\", function %p, context 0x%x)...", type,
      reinterpret_cast<void*>(function), Low(reinterpret_cast<uintptr_t>(context)));
  m_listeners[type].insert({Address(function), reinterpret_cast<uintptr_t>(context)});
  return true;
}

bool TorvexService::RemoveTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) {
  if (type == nullptr || function == nullptr) return false;
  kadrel::util::LogTrace(
      "TorvexService::RemoveTorvexMessageListener: removing listener(type \"%s\", function %p, context 0x%x)...",
      type, reinterpret_cast<void*>(function), Low(reinterpret_cast<uintptr_t>(context)));
  auto entry = m_listeners.find(type);
  if (entry == m_listeners.end()) return true;
  // The type's entry stays, also when its set becomes empty.
  size_t removed = entry->second.erase({Address(function), reinterpret_cast<uintptr_t>(context)});
  kadrel::util::LogTrace("TorvexService::RemoveTorvexMessageListener: removed %d elements", static_cast<int>(removed));
  return true;
}

bool TorvexService::SendTorvexMessage(const TorvexMessageRecord&, bool) { return false; }

bool TorvexService::DispatchTorvexMessageLocallyAsync(const TorvexMessageRecord& message) {
  if (m_asyncEventManager == nullptr) return false;
  kadrel::ZKRef<internal::ITask> task(new DispatchTorvexMessageTask(message, this));
  if (!m_asyncEventManager->PostTask(task.Get())) return false;  // the task is released here
  task.Detach();  // the manager holds it now
  return true;
}

void TorvexService::ReceiveBusMessage(const TorvexMessageRecord& message) { DispatchTorvexMessageLocallyAsync(message); }

void TorvexService::DispatchTorvexMessageLocally(const TorvexMessageRecord& message) {
  auto entry = m_listeners.find(message.type);
  if (entry == m_listeners.end()) return;
  std::vector<Listener> snapshot(entry->second.begin(), entry->second.end());
  for (const Listener& listener : snapshot) {
    auto current = m_listeners.find(message.type);
    if (current == m_listeners.end()) {
      kadrel::util::LogWarn(
          "TorvexService::DispatchTorvexMessageLocally: (type \"%s\", function XXX, context XXX has been removed, "
          "ignore it!",
          message.type.c_str());
      return;
    }
    auto* function = reinterpret_cast<TorvexMessageListenerFn>(listener.first);
    auto* context = reinterpret_cast<void*>(listener.second);
    if (current->second.count(listener) == 0) {
      kadrel::util::LogWarn(
          "TorvexService::DispatchTorvexMessageLocally: (type \"%s\", function %p, context 0x%x has been removed, "
          "ignore it!",
          message.type.c_str(), reinterpret_cast<void*>(function), Low(listener.second));
      continue;
    }
    kadrel::util::LogTrace("TorvexService::DispatchTorvexMessageLocally: calling callback with function %p, context 0x%x...",
                           reinterpret_cast<void*>(function), Low(listener.second));
    function(&message, context);
    kadrel::util::LogTrace("TorvexService::DispatchTorvexMessageLocally: done of callback with function %p, context 0x%x",
                           reinterpret_cast<void*>(function), Low(listener.second));
  }
}

std::vector<TorvexEndPoint> TorvexService::GetEndPoints(bool) { return {}; }

std::vector<std::string> TorvexService::GetTargetSpecifiers() { return {}; }

bool TorvexService::LaunchApp(const char*, bool, const char*) { return false; }

bool TorvexService::IsAppRunning(const char*) { return false; }

bool TorvexService::IsAppInstalled(const char*) { return false; }

std::string TorvexService::GetAppPath(const char*) { return {}; }

}  // namespace quaxo::services::torvex
