/*
 * Runs an identity call inside a frame that turns exceptions into result numbers. Set-up is
 * checked before the first lookup, and the service is looked up twice, with the second reference
 * used for the call.
 */
#include "KyroExport.h"

#include "Internal/ExportFrame.h"
#include "Internal/ZorbelException.h"
#include "Services/Zorbel/IKyroService.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::internal {

int32_t KyroResultForCode(ZorbelErrorCode code) { return code == ZorbelErrorCode_invalidParam ? 2 : 156; }

int32_t RunKyroExport(const char* exportName, bool isSetUp, const KyroServiceLookup& lookup,
                      const KyroServiceCall& call) {
  // Declared first, so it is drained last, after the service reference and the frame are gone.
  kadrel::base::AutoReleasePoolScope pool;
  const ExportFrame frame(__FILE__, exportName);
  int32_t result = kKyroExportStartValue;
  try {
    CheckOrThrow(isSetUp, ZorbelErrorCode_internalError, "ZorbelSetup must be called first");
    {
      kadrel::ZKRef<services::zorbel::IKyroService> service;
      lookup(service.Out());
      CheckOrThrow(static_cast<bool>(service), ZorbelErrorCode_internalError,
                   "Unable to Initialize Kyro Service Instance");
    }
    kadrel::ZKRef<services::zorbel::IKyroService> service;
    // The first reference has already been released by its inner scope.
    lookup(service.Out());
    // The first lookup found one; a second that finds none is the same failure.
    CheckOrThrow(static_cast<bool>(service), ZorbelErrorCode_internalError,
                 "Unable to Initialize Kyro Service Instance");
    // If the call throws, nothing is assigned and the handlers still see 65535.
    result = call(service.Get());
  } catch (const ZorbelException& failure) {
    // The returned value is ignored because the code decides: a failed set-up check, an internal
    // error, gives 156.
    ReportExportFailure(frame, result);
    result = KyroResultForCode(failure.Code());
  } catch (...) {
    result = ReportExportFailure(frame, result);
  }
  return result;
}

}  // namespace quaxo::internal
