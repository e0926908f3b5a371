// The common frame of the exported identity functions, which pass their arguments on to the
// identity service (an outside component that may be registered under
// "quaxo.services.zorbel.IKyroService"). Host thread, like every export.
#pragma once

#include <cstdint>
#include <functional>

#include "Zorbel.h"

namespace quaxo::services::zorbel {
class IKyroService;
}

namespace quaxo::internal {

// The start value, kept when the service is missing or fails without a result code.
constexpr int32_t kKyroExportStartValue = 65535;

// The export's result for a ZorbelException of `code`: 2 for an invalid argument (24), else
// 156.
int32_t KyroResultForCode(ZorbelErrorCode code);

// Hands out a retained identity service through `out`, or throws (the core's lookup).
using KyroServiceLookup = std::function<void(services::zorbel::IKyroService** out)>;
// One call of the service's operation; its result is the export's.
using KyroServiceCall = std::function<int32_t(services::zorbel::IKyroService* service)>;

// Runs one identity export: a pool, the set-up check (`isSetUp`), the lookup, which must give
// a service (38 "Unable to Initialize Kyro Service Instance"), then a second lookup and the
// call. A ZorbelException gives KyroResultForCode of its code, anything else the start value;
// either failure is written at ERROR as "<exportName>: ...". No start or end line.
int32_t RunKyroExport(const char* exportName, bool isSetUp, const KyroServiceLookup& lookup,
                      const KyroServiceCall& call);

}  // namespace quaxo::internal
