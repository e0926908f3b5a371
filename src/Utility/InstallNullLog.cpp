/*
 * Replaces the default log with the shared NullLog instance, without keeping the previous one.
 */
#include "Utility/InstallNullLog.h"

#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"

namespace quaxo::utility {

void InstallNullLog() { kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance()); }

}  // namespace quaxo::utility
