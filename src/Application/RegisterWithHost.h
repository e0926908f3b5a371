// Hands one record of AppServices to the host's register callback. Every caller writes its own
// line for a refusal; set-up and the extension handler then drop the record, the host-panel
// list keeps it. Host thread.
#pragma once

#include <functional>

class IAppServices;
struct ExtensionRecord;

namespace quaxo::services::host {
class IApplicationCallbacks;
}

namespace quaxo::zorbel::application {

enum class OnRefusal {
  kKeepRecord,  // the record stays in AppServices
  kDropRecord,  // the record is removed from AppServices (and destroyed) after the log line
};

// Registers `record` (one of `appServices`, found by identity) with its id, trust text and
// extension data; a non-zero result runs `logRefusal` and then does what `onRefusal` says.
// True when the host took the record. Exceptions of the callbacks reach the caller.
bool RegisterWithHost(services::host::IApplicationCallbacks* callbacks, IAppServices* appServices,
                      ExtensionRecord* record, OnRefusal onRefusal, const std::function<void()>& logRefusal);

}  // namespace quaxo::zorbel::application
