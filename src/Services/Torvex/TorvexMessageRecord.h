// One inter-application bus message as the library's listeners receive it (and as it is
// handed to the bus service for sending).
#pragma once

#include <cstdint>
#include <string>

namespace quaxo::services::torvex {

struct TorvexMessageRecord {
  std::string type;        // the message type, e.g. "torvex.SuiteMessage.mirro.app.ProxySettingsResponse"
  int32_t scope = 0;       // the bus library's scope of a received message; unused for sending
  std::string appId;       // received: the sender's application id; to send: the destinations'
  std::string appVersion;  // the matching application version
  std::string payload;     // suite messages only, else empty; bytes, zeros inside included
};

// A listener: called on the set-up thread with the message (valid during the call only) and
// the context given at registration.
typedef void (*TorvexMessageListenerFn)(const TorvexMessageRecord* message, void* context);

// One end point of the bus, copied out of the bus library: an application id and version.
struct TorvexEndPoint {
  std::string appId;
  std::string appVersion;
};

}  // namespace quaxo::services::torvex
