// The inter-application message bus ("quaxo::services::torvex::ITorvexService"): listeners
// per message type, sending, end points and the application-control queries. Listener
// registration and delivery happen on the set-up thread; messages that arrive on the bus's
// own threads are copied and posted there. Sending and the queries may run on other threads.
#pragma once

#include <string>
#include <vector>

#include "Services/Core/IService.h"
#include "Services/Torvex/TorvexMessageRecord.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::torvex {

class ITorvexService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo::services::torvex::ITorvexService");
  }

  // False, registering nothing, for a null type or function. A (function, context) pair is
  // held once per type however often it is added.
  virtual bool AddTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) = 0;
  // Erases the pair from the type's listeners; false for a null type or function.
  virtual bool RemoveTorvexMessageListener(const char* type, TorvexMessageListenerFn function, void* context) = 0;
  // Sends to the end points whose id and version equal the record's; the payload is Base64
  // text to decode when `payloadIsBase64`. False without a dispatcher or when the bus refuses.
  virtual bool SendTorvexMessage(const TorvexMessageRecord& message, bool payloadIsBase64) = 0;
  // Copies the record and posts its delivery to the listeners; the result of the post.
  virtual bool DispatchTorvexMessageLocallyAsync(const TorvexMessageRecord& message) = 0;
  // All end points, or (not `all`) the dispatcher's own; empty without a dispatcher.
  virtual std::vector<TorvexEndPoint> GetEndPoints(bool all) = 0;
  virtual std::vector<std::string> GetTargetSpecifiers() = 0;
  virtual bool LaunchApp(const char* productCode, bool focus, const char* commandLine) = 0;
  virtual bool IsAppRunning(const char* productCode) = 0;
  virtual bool IsAppInstalled(const char* productCode) = 0;
  // Empty when the controller gives none.
  virtual std::string GetAppPath(const char* productCode) = 0;
};

}  // namespace quaxo::services::torvex
