#include "Services/Vistrel/VistrelService.h"

#include <atomic>

#include "Services/Vistrel/VistrelBlackHoleService.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::vistrel {

IVistrelService* VistrelService::Create(void* sessionHandle) {
  static std::atomic<bool> warned{false};
  if (sessionHandle != nullptr && !warned.exchange(true))
    kadrel::util::LogWarn("VistrelService: usage logging is not available yet; the host's session is not used");
  return VistrelBlackHoleService::New();
}

}  // namespace quaxo::services::vistrel
