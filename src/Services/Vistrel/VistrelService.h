// The factory of the usage-logging service. The service that talks to the usage-logging
// client library does not exist yet: until it does, every handle gets the do-nothing service,
// and a non-null session handle (which would have selected the real one) is logged once at WARN.
#pragma once

#include "Services/Vistrel/IVistrelService.h"

namespace quaxo::services::vistrel {

class VistrelService {
 public:
  // Autoreleased.
  static IVistrelService* Create(void* sessionHandle);
};

}  // namespace quaxo::services::vistrel
