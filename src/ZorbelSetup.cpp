// ZorbelSetup and ZorbelTerminate: the exports that make and end the core object.
#include "Internal/ErrorCodeName.h"
#include "Internal/ExportFrame.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "ZorbelClassJS/ZorbelClassJS.h"
#include "ZorbelCore.h"
#include "ZorbelState.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/ZKBufferLogger.h"

using quaxo::internal::ExportFrame;
using quaxo::internal::Report;
using quaxo::internal::RunExport;

namespace {

const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

}  // namespace

extern "C" ZORBEL_API ZorbelErrorCode ZorbelSetup(ZorbelHostData* hostData, ZorbelSkinInfo* skinInfo,
                                                  int32_t isApplicationOffline) {
  quaxo::internal::SetTerminating(false);
  ExportFrame frame(__FILE__, "ZorbelSetup");
  frame.catchFoundation = true;
  // Its own check instead of the set-up check: no core may exist yet.
  return RunExport(frame, [&] {
    quaxo::internal::CheckOrThrow(quaxo::internal::CurrentCore() == nullptr,
                                  ZorbelErrorCode_multipleSetupCallsNotAllowed,
                                  "ZorbelSetup called again without calling ZorbelTerminate");
    kadrel::ZKRef<quaxo::internal::Zorbel> core;
    quaxo::internal::Zorbel::Create(core.Out(), hostData, skinInfo, isApplicationOffline == 1);
    // The exports' reference becomes the only long-lived one.
    quaxo::internal::InstallCore(core.Get());
    return ZorbelErrorCode_success;
  });
}

extern "C" ZORBEL_API ZorbelErrorCode ZorbelTerminate(void) {
  quaxo::internal::SetTerminating(true);
  ExportFrame frame(__FILE__, "ZorbelTerminate");
  frame.catchFoundation = true;
  frame.catchAllLine = "ZorbelTerminate : Unknown Exception occured";
  frame.endLine = [](ZorbelErrorCode result) {
    Report(kadrel::util::kLogInfo, "%s| %s ends Return value: %s", SourceFile(), "ZorbelTerminate",
           ErrorCodeName(result).c_str());
  };
  return RunExport(frame, [] {
    quaxo::internal::IZorbel* core = quaxo::internal::CurrentCore();
    quaxo::internal::CheckExportArguments(core != nullptr, {});
    Report(kadrel::util::kLogInfo, "ZorbelTerminate: Unloading all extensions...");
    core->UnloadAllHtmlExtensions();
    Report(kadrel::util::kLogInfo, "ZorbelTerminate: Releasing g_zorbel...");
    // The bridge must never hold the service context that the release below frees.
    ZorbelClassJS::ClearInstance();
    // Released outside the lock that dispatching threads take: destruction deactivates the
    // services, which may wait for nothing but must not run under that lock.
    kadrel::IZKType::Release(quaxo::internal::TakeCore());
    return ZorbelErrorCode_success;
  });
}
