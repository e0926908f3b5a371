// What the core writes to the log about the host data and the extensions, and the usage
// records it sends at set-up. None of these lets an exception reach its caller. Host thread.
#pragma once

#include "Zorbel.h"

struct ExtensionRecord;

namespace quaxo::services::core {
class IServiceLocator;
}

namespace quaxo::internal {

// The host-data dump at INFO (fields beyond the record's version are left out).
void LogHostData(const ZorbelHostData* hostData, const ZorbelSkinInfo* skinInfo, bool isOffline);
// The extension-data dump at DEBUG.
void LogExtensionData(const ExtensionRecord* record);
// The dump of a host-supplied panel's extension data at DEBUG: the same lines without the
// trace line, then the two dark-theme icon paths.
void LogPanelExtensionData(const ExtensionRecord* record);
// The "HostEnvironmentInfo" usage record; releases the locator reference it is given.
void SendHostEnvironmentInfo(services::core::IServiceLocator* retainedLocator, const ZorbelHostData* hostData);

}  // namespace quaxo::internal
