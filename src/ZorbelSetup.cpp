// ZorbelSetup and ZorbelTerminate: the exports that make and end the core object.
#include "ErrorCodeName.h"
#include "ExportFrame.h"
#include "Report.h"
#include "ZorbelCore.h"
#include "ZorbelException.h"
#include "ZorbelState.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/ZKBufferLogger.h"

using quaxo::internal::Report;
using quaxo::internal::ZorbelException;

namespace {

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

void Quietly(void (*line)(ZorbelErrorCode), ZorbelErrorCode result) {
  try {
    line(result);
  } catch (...) {
  }
}

}  // namespace

extern "C" ZORBEL_API ZorbelErrorCode ZorbelSetup(ZorbelHostData* hostData, ZorbelSkinInfo* skinInfo,
                                                  int32_t isApplicationOffline) {
  quaxo::internal::SetTerminating(false);
  ZorbelErrorCode result = 40;
  try {
    kadrel::base::AutoReleasePoolScope pool;
    quaxo::internal::ExportFrame frame(__FILE__, "ZorbelSetup");
    frame.catchFoundation = true;
    quaxo::internal::WriteExportStartLine(frame);
    try {
      quaxo::internal::CheckOrThrow(quaxo::internal::CurrentCore() == nullptr,
                                    ZorbelErrorCode_multipleSetupCallsNotAllowed,
                                    "ZorbelSetup called again without calling ZorbelTerminate");
      kadrel::ZKRef<quaxo::internal::Zorbel> core;
      quaxo::internal::Zorbel::Create(core.Out(), hostData, skinInfo, isApplicationOffline == 1);
      // The exports' reference becomes the only long-lived one.
      quaxo::internal::InstallCore(core.Get());
      result = ZorbelErrorCode_success;
    } catch (...) {
      result = quaxo::internal::ReportExportFailure(frame, result);
    }
    quaxo::internal::WriteExportEndLine(frame, result);
  } catch (...) {
  }
  return result;
}

extern "C" ZORBEL_API ZorbelErrorCode ZorbelTerminate(void) {
  quaxo::internal::SetTerminating(true);
  ZorbelErrorCode result = 40;
  try {
    kadrel::base::AutoReleasePoolScope pool;
    kadrel::util::WriteTraceLine("%s | %s starts", SourceFile(), "ZorbelTerminate");
    try {
      quaxo::internal::IZorbel* core = quaxo::internal::CurrentCore();
      quaxo::internal::CheckOrThrow(core != nullptr, ZorbelErrorCode_internalError, "ZorbelSetup must be called first");
      Report(kadrel::util::kLogInfo, "ZorbelTerminate: Unloading all extensions...");
      core->UnloadAllHtmlExtensions();
      Report(kadrel::util::kLogInfo, "ZorbelTerminate: Releasing g_zorbel...");
      // Released outside the lock that dispatching threads take: destruction deactivates the
      // services, which may wait for nothing but must not run under that lock.
      kadrel::IZKType::Release(quaxo::internal::TakeCore());
      result = ZorbelErrorCode_success;
    } catch (const ZorbelException& failure) {
      Report(kadrel::util::kLogError, "ZorbelTerminate: %s (%@)", ErrorCodeName(failure.Code()).c_str(),
             failure.Message());
      result = failure.Code();
    } catch (const kadrel::base::IZKException& failure) {
      Report(kadrel::util::kLogError, "ZorbelTerminate: %@", failure.Message());
    } catch (...) {
      Report(kadrel::util::kLogError, "ZorbelTerminate : %s", "Unknown Exception occured");
    }
    Quietly(
        [](ZorbelErrorCode code) {
          Report(kadrel::util::kLogInfo, "%s| %s ends Return value: %s", SourceFile(), "ZorbelTerminate",
                 ErrorCodeName(code).c_str());
        },
        result);
  } catch (...) {
  }
  return result;
}
