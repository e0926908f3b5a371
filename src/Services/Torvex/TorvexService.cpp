/*
 * Connects the library to the message bus and passes its messages to listeners registered by type.
 * A received message is copied into a record on the bus's thread, wrapped in a task and posted to
 * the event manager; the task then calls the type's listeners on the set-up thread. Sending goes
 * the other way, from a record to a suite message addressed to the matching end points. Activate
 * obtains the controller and the dispatcher independently, so one may be missing while the other
 * works, and the methods that use them test for null. ReleaseBus undoes all of this for both
 * Deactivate and the destructor.
 */
#include "Services/Torvex/TorvexService.h"

#include <vector>

#include "Internal/IAsyncEventManager.h"
#include "Internal/ITask.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Utility/Base64.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/win32.h"

namespace quaxo::services::torvex {
namespace {

using norvane::torvex::api5::EndPoint;
using norvane::torvex::api5::ITorvexController;
using norvane::torvex::api5::ITorvexMessageDispatcher;
using norvane::torvex::api5::SuiteMessage;
using norvane::torvex::api5::TorvexMessage;

// Together these bound the wait before the first send: 5 waits of 50 ms, so at most about 250 ms
// of sleep, with up to six readiness checks.
constexpr int kReadinessWaits = 5;
constexpr DWORD kReadinessWaitMilliseconds = 50;

// Listeners are stored as pairs of integers, which gives the set plain values to compare; delivery
// casts them back to a function and a context.
uintptr_t Address(TorvexMessageListenerFn function) { return reinterpret_cast<uintptr_t>(function); }

// The low 32 bits, as the "0x%x" of the trace lines shows them.
unsigned int Low(uintptr_t value) { return static_cast<unsigned int>(value); }

// One text field of a bus object: its size counts the terminator; the text ends at the first zero.
template <class Object>
std::string ReadTorvexString(const Object& object, uint32_t (Object::*size)() const,
                             void (Object::*copy)(char*) const) {
  // For the text "mirro" the size is 6: five characters and the terminator. Size 0 must return
  // early because back() on an empty vector is undefined. Writing the last byte afterwards
  // guarantees that building the string stops inside the buffer, whatever the library copied.
  uint32_t bytes = (object.*size)();
  if (bytes == 0) return {};
  std::vector<char> buffer(bytes, '\0');
  (object.*copy)(buffer.data());
  buffer.back() = '\0';
  return std::string(buffer.data());
}

// A suite message's payload: exactly size - 1 bytes, zeros inside included; empty up to size 1.
std::string ReadPayload(const SuiteMessage& message) {
  // The buffer has room for the terminator, but the result leaves it out. A size of 4 with the
  // bytes 'a', 0, 'b', 0 gives a string of three bytes, 'a', 0, 'b'; passing the length keeps the
  // inner zero, which would otherwise end the text.
  uint32_t bytes = message.GetPayloadSize();
  if (bytes <= 1) return {};
  std::vector<char> buffer(bytes, '\0');
  message.GetPayload(buffer.data());
  return std::string(buffer.data(), bytes - 1);
}

TorvexEndPoint EndPointText(const EndPoint& endPoint) {
  return {ReadTorvexString(endPoint, &EndPoint::GetAppIdSize, &EndPoint::GetAppId),
          ReadTorvexString(endPoint, &EndPoint::GetAppVersionSize, &EndPoint::GetAppVersion)};
}

// One received message on its way to the set-up thread; keeps the service alive until run.
class DispatchTorvexMessageTask final : public internal::ITask {
 public:
  // The record is copied because the caller's one may be gone before the task runs; OnMessage, for
  // instance, passes a local variable. The retained reference also means that the service's
  // destructor cannot run while a task is still waiting.
  DispatchTorvexMessageTask(const TorvexMessageRecord& message, TorvexService* service)
      : m_message(message), m_service(kadrel::IZKType::Retain(service)) {}

  // An exception thrown by a listener ends the delivery of this message, so the listeners after it
  // do not get it. It is reported here and does not reach the event manager's loop.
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

// Runs on a thread of the bus, so it touches no listeners: it only copies the message and posts
// the copy. The result of the post is ignored, which means that a message that cannot be posted is
// dropped.
void MyMessageListener::OnMessage(const TorvexMessage& message) {
  if (m_service == nullptr) return;
  try {
    TorvexMessageRecord record;
    record.type = ReadTorvexString(message, &TorvexMessage::GetTypeSize, &TorvexMessage::GetType);
    record.scope = static_cast<int32_t>(message.GetScope());
    record.appId = ReadTorvexString(message, &TorvexMessage::GetAppIdSize, &TorvexMessage::GetAppId);
    record.appVersion = ReadTorvexString(message, &TorvexMessage::GetAppVersionSize, &TorvexMessage::GetAppVersion);
    // The cast is valid only after IsSuiteMessage has confirmed the type; for other messages the
    // payload stays empty.
    if (SuiteMessage::IsSuiteMessage(message)) record.payload = ReadPayload(static_cast<const SuiteMessage&>(message));
    m_service->DispatchTorvexMessageLocallyAsync(record);
  } catch (...) {
    // Nothing may reach the bus library's thread.
  }
}

TorvexService::TorvexService() : m_busListener(this) {}

void TorvexService::Create(TorvexService** out) { *out = new TorvexService(); }

// ReleaseBus clears each pointer it releases, so running it again after Deactivate does no harm.
// The catch is needed because an exception leaving a destructor would end the process.
TorvexService::~TorvexService() {
  try {
    ReleaseBus();
  } catch (...) {
  }
}

void TorvexService::Activate(core::IServiceContext* context) {
  // The event manager has to be in place before AddListener below, since from then on the bus may
  // deliver on its own threads and DispatchTorvexMessageLocallyAsync refuses messages without a
  // manager.
  m_asyncEventManager.ResetRetaining(core::GetServiceAs<internal::IAsyncEventManager>(context));

  ITorvexController* controller = nullptr;
  norvane::torvex::api5::TorvexControlErrorCode controlCode = ITorvexController::GetInstance(&controller);
  if (controlCode == norvane::torvex::api5::kTorvexControlSuccess) {
    m_controller = controller;
  } else {
    internal::ReportError("TorvexService creates ITorvexController failed with error code %d", controlCode);
  }

  auto* environment = core::GetServiceAs<host::IEnvironment>(context);
  m_appId = environment->GetAppId()->UTF8String();
  m_appVersion = environment->GetAppVersion()->UTF8String();

  // An existing configuration is not treated as a failure: the values in force are logged and
  // activation continues with them, even if they differ from the host's name and version.
  if (ITorvexMessageDispatcher::SetConfig(m_appId.c_str(), m_appVersion.c_str()) ==
      norvane::torvex::api5::kTorvexMessageAlreadyConfigured) {
    const char* appId = nullptr;
    const char* appVersion = nullptr;
    ITorvexMessageDispatcher::GetConfig(&appId, &appVersion);
    internal::Report(kadrel::util::kLogInfo, "ITorvexMessageDispatcher already configured with appId %s, appVersion %s",
                     appId != nullptr ? appId : "", appVersion != nullptr ? appVersion : "");
  }

  ITorvexMessageDispatcher* dispatcher = nullptr;
  norvane::torvex::api5::TorvexMessageErrorCode messageCode = ITorvexMessageDispatcher::GetInstance(&dispatcher);
  if (messageCode == norvane::torvex::api5::kTorvexMessageSuccess) {
    m_dispatcher = dispatcher;
    m_dispatcher->AddListener(&m_busListener);
  } else {
    internal::ReportError("TorvexService creates ITorvexMessageDispatcher failed with error code %d", messageCode);
  }
}

// The bus listener is removed before the event manager is let go, because a call on a bus thread
// posts through that manager. Tasks posted earlier may still run afterwards; they hold the service
// and find no listeners, so they deliver nothing. Listeners must be added again after a new
// Activate.
void TorvexService::ReleaseBus() {
  if (m_controller != nullptr) {
    ITorvexController::ReleaseInstance(m_controller);
    m_controller = nullptr;
  }
  if (m_dispatcher != nullptr) {
    // Returns only once a call of the listener under way has ended, so nothing posts after it.
    m_dispatcher->RemoveListener(&m_busListener);
    ITorvexMessageDispatcher::ReleaseInstance(m_dispatcher);
    m_dispatcher = nullptr;
  }
  m_listeners.clear();
  m_asyncEventManager.Reset(nullptr);
}

void TorvexService::Deactivate(core::IServiceContext*) { ReleaseBus(); }

bool TorvexService::AddTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) {
  if (type == nullptr || function == nullptr) return false;
  internal::Report(
      kadrel::util::kLogTrace,
      "TorvexService::AddTorvexMessageListener: adding listener(type \"%s\", function %p, context 0x%x)...", type,
      reinterpret_cast<void*>(function), Low(reinterpret_cast<uintptr_t>(context)));
  // The index operator creates the type's entry on its first listener, and the set ignores a pair
  // it already holds. The same function with two different contexts counts as two listeners and is
  // called twice.
  m_listeners[type].insert({Address(function), reinterpret_cast<uintptr_t>(context)});
  return true;
}

bool TorvexService::RemoveTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) {
  if (type == nullptr || function == nullptr) return false;
  internal::Report(
      kadrel::util::kLogTrace,
      "TorvexService::RemoveTorvexMessageListener: removing listener(type \"%s\", function %p, context 0x%x)...", type,
      reinterpret_cast<void*>(function), Low(reinterpret_cast<uintptr_t>(context)));
  auto entry = m_listeners.find(type);
  // True means that the arguments were usable, not that something was removed; an unknown type or
  // pair also gives true.
  if (entry == m_listeners.end()) return true;
  // The type's entry stays, also when its set becomes empty.
  size_t removed = entry->second.erase({Address(function), reinterpret_cast<uintptr_t>(context)});
  internal::Report(kadrel::util::kLogTrace, "TorvexService::RemoveTorvexMessageListener: removed %d elements",
                   static_cast<int>(removed));
  return true;
}

bool TorvexService::SendTorvexMessage(const TorvexMessageRecord& message, bool payloadIsBase64) {
  if (m_dispatcher == nullptr) return false;
  // The exchange lets one caller alone do the waiting, on its own thread; a second thread that
  // sends meanwhile goes straight on. If the dispatcher is still not ready after the last wait,
  // the message is sent anyway and the result of Send decides.
  if (!m_firstSendDone.exchange(true)) {
    bool ready = m_dispatcher->IsReady();
    for (int waits = 0; !ready && waits < kReadinessWaits; ++waits) {
      internal::Report(kadrel::util::kLogInfo, "TorvexService ITorvexMessageDispatcher not ready, wait");
      Sleep(kReadinessWaitMilliseconds);
      ready = m_dispatcher->IsReady();
    }
  }
  SuiteMessage suite(message.type.c_str());
  suite.SetSource(m_dispatcher->GetOwnEndPoint());
  std::vector<EndPoint> destinations = MatchDestinations(message);
  // Without a matching end point no destinations are set, yet the message is still handed to Send.
  if (!destinations.empty()) suite.SetDestinations(destinations.data(), static_cast<uint32_t>(destinations.size()));
  if (payloadIsBase64) {
    suite.SetPayload(utility::Base64Decode(message.payload).c_str());
  } else {
    suite.SetPayload(message.payload.c_str());
  }
  norvane::torvex::api5::TorvexMessageErrorCode code = m_dispatcher->Send(suite);
  if (code == norvane::torvex::api5::kTorvexMessageSuccess) return true;
  internal::ReportError("TorvexService sends Torvex message %s failed with error code %d", message.type.c_str(), code);
  return false;
}

std::vector<EndPoint> TorvexService::AllEndPoints() {
  std::vector<EndPoint> all;
  if (m_dispatcher == nullptr) return all;
  EndPoint* endPoints = nullptr;
  uint32_t count = 0;
  m_dispatcher->GetEndPoints(&endPoints, &count);
  if (count != 0 && endPoints != nullptr) {
    // The end points are copied before the array goes back to the dispatcher, so callers never
    // hold memory of the library.
    all.assign(endPoints, endPoints + count);
    m_dispatcher->ReleaseEndPoints(endPoints);
  }
  return all;
}

std::vector<EndPoint> TorvexService::MatchDestinations(const TorvexMessageRecord& message) {
  std::vector<EndPoint> selected;
  for (const EndPoint& endPoint : AllEndPoints()) {
    TorvexEndPoint text = EndPointText(endPoint);
    // Both texts must be equal character by character: a record for version "11.0" does not select
    // an end point with "11.0.0", and an empty version is no wildcard. Several end points with the
    // same id and version are all selected.
    if (text.appId == message.appId && text.appVersion == message.appVersion) selected.push_back(endPoint);
  }
  return selected;
}

// Returns false before the event manager is obtained in Activate and after ReleaseBus has dropped
// it. On success Detach has to follow, or the local reference would release the task that the
// manager now owns.
bool TorvexService::DispatchTorvexMessageLocallyAsync(const TorvexMessageRecord& message) {
  if (m_asyncEventManager == nullptr) return false;
  kadrel::ZKRef<internal::ITask> task(new DispatchTorvexMessageTask(message, this));
  if (!m_asyncEventManager->PostTask(task.Get())) return false;  // the task is released here
  task.Detach();                                                 // the manager holds it now
  return true;
}

void TorvexService::DispatchTorvexMessageLocally(const TorvexMessageRecord& message) {
  auto entry = m_listeners.find(message.type);
  if (entry == m_listeners.end()) return;
  // A callback may add or remove listeners, which could invalidate iterators into the live set, so
  // the loop walks a copy. A listener added during delivery misses this message.
  std::vector<Listener> snapshot(entry->second.begin(), entry->second.end());
  for (const Listener& listener : snapshot) {
    auto current = m_listeners.find(message.type);
    // RemoveTorvexMessageListener leaves a type's entry in place, so the entry vanishes only when
    // ReleaseBus clears the map, for example because a callback deactivated the service. No
    // listener is left then, and delivery stops.
    if (current == m_listeners.end()) {
      internal::Report(
          kadrel::util::kLogWarn,
          "TorvexService::DispatchTorvexMessageLocally: (type \"%s\", function XXX, context XXX has been removed, "
          "ignore it!",
          message.type.c_str());
      return;
    }
    auto* function = reinterpret_cast<TorvexMessageListenerFn>(listener.first);
    auto* context = reinterpret_cast<void*>(listener.second);
    // Each listener is looked up again just before its call. If A and B are registered and A
    // removes B, B is still in the copy but not in the set, and it is skipped; its context may
    // already be gone.
    if (current->second.count(listener) == 0) {
      internal::Report(
          kadrel::util::kLogWarn,
          "TorvexService::DispatchTorvexMessageLocally: (type \"%s\", function %p, context 0x%x has been removed, "
          "ignore it!",
          message.type.c_str(), reinterpret_cast<void*>(function), Low(listener.second));
      continue;
    }
    internal::Report(kadrel::util::kLogTrace,
                     "TorvexService::DispatchTorvexMessageLocally: calling callback with function %p, context 0x%x...",
                     reinterpret_cast<void*>(function), Low(listener.second));
    function(&message, context);
    internal::Report(kadrel::util::kLogTrace,
                     "TorvexService::DispatchTorvexMessageLocally: done of callback with function %p, context 0x%x",
                     reinterpret_cast<void*>(function), Low(listener.second));
  }
}

std::vector<TorvexEndPoint> TorvexService::GetEndPoints(bool all) {
  std::vector<TorvexEndPoint> result;
  if (m_dispatcher == nullptr) return result;
  if (!all) {
    // The dispatcher's own end point is a single one, so this form returns exactly one element.
    result.push_back(EndPointText(m_dispatcher->GetOwnEndPoint()));
    return result;
  }
  for (const EndPoint& endPoint : AllEndPoints()) result.push_back(EndPointText(endPoint));
  return result;
}

std::vector<std::string> TorvexService::GetTargetSpecifiers() {
  std::vector<std::string> result;
  if (m_controller == nullptr) return result;
  char** specifiers = nullptr;
  uint32_t count = 0;
  // On failure the function returns before the release call, as the list is taken to be filled
  // only on success.
  if (!m_controller->GetTargetSpecifiers(&specifiers, &count, nullptr)) return result;
  // A null entry becomes an empty string, which keeps the result as long as the controller's list.
  // The copies are made before the list is released.
  for (uint32_t i = 0; i < count; ++i) result.push_back(specifiers[i] != nullptr ? specifiers[i] : "");
  m_controller->ReleaseTargetSpecifiers(specifiers, count);
  return result;
}

bool TorvexService::LaunchApp(const char* productCode, bool focus, const char* commandLine) {
  // False covers two cases, a missing controller and a refusal by it; the same holds for the two
  // queries below, so "not installed" may also mean that the controller could not be obtained.
  return m_controller != nullptr && m_controller->LaunchApp(productCode, focus, commandLine, nullptr);
}

bool TorvexService::IsAppRunning(const char* productCode) {
  return m_controller != nullptr && m_controller->IsAppRunning(productCode, nullptr);
}

bool TorvexService::IsAppInstalled(const char* productCode) {
  return m_controller != nullptr && m_controller->IsAppInstalled(productCode, nullptr);
}

std::string TorvexService::GetAppPath(const char* productCode) {
  std::string result;
  if (m_controller == nullptr) return result;
  char* path = nullptr;
  if (m_controller->GetAppPath(productCode, &path, nullptr)) {
    // The text is copied before ReleaseAppPath gives the controller's buffer back.
    if (path != nullptr) result = path;
    m_controller->ReleaseAppPath(path);
  }
  return result;
}

}  // namespace quaxo::services::torvex
