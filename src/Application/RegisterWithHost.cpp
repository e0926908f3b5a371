#include "Application/RegisterWithHost.h"

#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Services/Host/IApplicationCallbacks.h"

namespace quaxo::zorbel::application {

bool RegisterWithHost(services::host::IApplicationCallbacks* callbacks, IAppServices* appServices,
                      ExtensionRecord* record, OnRefusal onRefusal, const std::function<void()>& logRefusal) {
  if (callbacks->RegisterExtension(record->extensionId.c_str(), record->trust.c_str(), &record->extensionData) ==
      ZorbelErrorCode_success)
    return true;
  if (logRefusal) logRefusal();
  if (onRefusal == OnRefusal::kDropRecord) {
    // By identity, not by id: the refused record is the one to go even if another has its id.
    for (int32_t index = 0; index < appServices->GetRecordCount(); ++index) {
      if (appServices->GetRecordAt(index) != record) continue;
      appServices->RemoveRecordAt(index);
      break;
    }
  }
  return false;
}

}  // namespace quaxo::zorbel::application
