/*
 * Writes the host's set-up data and an extension's data to the default log line by line, with a
 * one-line summary through WriteTraceLine for the host data and for extensions that are not
 * panels. Both extension dumps go through LogExtensionDataLines, so a field added there appears in
 * both. The dumps read the structs they are given and keep nothing. SendHostEnvironmentInfo does
 * not dump to the log: it sends part of the host data to the usage service as one group of named
 * values, and uses the log to report a failure.
 */
#include "SetupLogs.h"

#include <string>

#include "Internal/ExtensionRecord.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceLocator.h"
#include "Services/Vistrel/IVistrelService.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::internal {
namespace {

// Record versions from which a host-data field exists.
constexpr int32_t kEngineFolderVersion = 4;
// This version brings two folder fields at once, and the trace summary in LogHostData tests it a
// second time.
constexpr int32_t kFoldersVersion = 5;
constexpr int32_t kKyroLibVersion = 6;

// Each line in its own guard: a failing line is dropped and the next one follows.
#define SETUP_LINE(level, ...) kadrel::util::LogTo(kadrel::util::DefaultLog(), level, __VA_ARGS__)

// Returns string literals, so the pointer stays valid for as long as a log call needs it.
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

}  // namespace

// The version tests add up rather than exclude each other: a version 3 record gets none of the
// later fields, version 5 gets the engine folder and both version 5 folders, and version 6 gets
// kyroLibPath as well. A new field needs its own version constant and test, because an older
// record does not have it.
void LogHostData(const ZorbelHostData* hostData, const ZorbelSkinInfo* skinInfo, bool isOffline) {
  // Without host data the skin info is not logged either.
  if (hostData == nullptr) return;
  constexpr int32_t kInfo = kadrel::util::kLogInfo;
  SETUP_LINE(kInfo, "Windows 64-bit Zorbel logs");
  SETUP_LINE(kInfo, "----------------------------\n\n");
  SETUP_LINE(kInfo, "ZorbelSetup() API called:");
  SETUP_LINE(kInfo, "hostData->appName : %s", hostData->appName);
  SETUP_LINE(kInfo, "hostData->appVersion : %s", hostData->appVersion);
  SETUP_LINE(kInfo, "hostData->locale : %s", hostData->locale);
  SETUP_LINE(kInfo, "hostData->userInterfaceLocale : %s", hostData->userInterfaceLocale);
  SETUP_LINE(kInfo, "hostData->supportedTypes : %d", hostData->supportedTypes);
  SETUP_LINE(kInfo, "hostData->fraxVersion : %s", hostData->fraxVersion);
  SETUP_LINE(kInfo, "hostData->overrideManifestLocation : %s", hostData->overrideManifestLocation);
  SETUP_LINE(kInfo, "isApplicationOffline : %s", TrueFalse(isOffline));
  if (hostData->version >= kEngineFolderVersion)
    SETUP_LINE(kInfo, "hostData->hostLumaroHtmlEngineDirectory : %s", hostData->hostLumaroHtmlEngineDirectory);
  if (hostData->version >= kFoldersVersion) {
    SETUP_LINE(kInfo, "hostData->hostExtensionDirectory :%s", hostData->hostExtensionDirectory);
    SETUP_LINE(kInfo, "hostData->hostStageManagerDirectory : %s", hostData->hostStageManagerDirectory);
  }
  if (hostData->version >= kKyroLibVersion) SETUP_LINE(kInfo, "hostData->kyroLibPath: %s", hostData->kyroLibPath);
  // The skin info is optional and does not depend on the record's version.
  if (skinInfo != nullptr) {
    SETUP_LINE(kInfo, "skinInfo->baseFontSize : %d", skinInfo->baseFontSize);
    SETUP_LINE(kInfo, "skinInfo->baseFontFamily : %s", skinInfo->baseFontFamily);
    // The colour is a pointer inside the skin info and may be null on its own; then just its two
    // lines are left out.
    if (const ZorbelColor* color = skinInfo->appBarBackgroundColor) {
      SETUP_LINE(kInfo, "skinInfo->appBarBackgroundColor->antialiasLevel : %s",
                 AntialiasLevelName(color->antialiasLevel));
      SETUP_LINE(kInfo, "skinInfo->appBarBackgroundColor->type : %s", ColorTypeName(color->type));
    }
  }
  // The summary repeats four of the values in one line. The folder argument is evaluated outside
  // the block above, so it needs its own version test: for a version 4 record null is passed and
  // the field is not read.
  kadrel::util::WriteTraceLine(
      "HostData : {appName : %s, appVersion : %s, isApplicationOffline : %s, hostExtensionDirectory : %s}",
      hostData->appName, hostData->appVersion, TrueFalse(isOffline),
      hostData->version >= kFoldersVersion ? hostData->hostExtensionDirectory : nullptr);
}

namespace {

// The lines both extension-data dumps share, at DEBUG.
void LogExtensionDataLines(const ZorbelExtensionData& data) {
  constexpr int32_t kDebug = kadrel::util::kLogDebug;
  SETUP_LINE(kDebug, "Extension inPlayerType : %d", data.inPlayerType);
  SETUP_LINE(kDebug, "Extension mainUTF8Path : %s", data.mainUTF8Path);
  SETUP_LINE(kDebug, "Extension iconPathNormal : %s", data.iconPathNormal);
  SETUP_LINE(kDebug, "Extension iconPathRollOver: %s", data.iconPathRollOver);
  SETUP_LINE(kDebug, "Extension iconPathDisable: %s", data.iconPathDisable);
  SETUP_LINE(kDebug, "Extension windowType: %s", WindowTypeName(data.windowType));
  // The field is compared with 0, so a value such as 2 also prints as "true".
  SETUP_LINE(kDebug, "Extension showWindowOnCreate: %s", TrueFalse(data.showWindowOnCreate != 0));
  // The three geometry pointers are independent: a null one drops its own lines and the others
  // still follow.
  if (const ZorbelWindowGeometry* geometry = data.defaultGeometry) {
    SETUP_LINE(kDebug, "Extension defaultGeometry topleftx: %d", geometry->topleftx);
    SETUP_LINE(kDebug, "Extension defaultGeometry toplefty: %d", geometry->toplefty);
    SETUP_LINE(kDebug, "Extension defaultGeometry width: %d", geometry->width);
    SETUP_LINE(kDebug, "Extension defaultGeometry height: %d", geometry->height);
  }
  // The size limits use the same struct as the default geometry, but here its position fields are
  // not logged, just width and height.
  if (const ZorbelWindowGeometry* size = data.minSize) {
    SETUP_LINE(kDebug, "Extension minSize width: %d", size->width);
    SETUP_LINE(kDebug, "Extension minSize height: %d", size->height);
  }
  if (const ZorbelWindowGeometry* size = data.maxSize) {
    SETUP_LINE(kDebug, "Extension maxSize width: %d", size->width);
    SETUP_LINE(kDebug, "Extension maxSize height: %d", size->height);
  }
}

}  // namespace

void LogExtensionData(const ExtensionRecord* record) {
  if (record == nullptr) return;
  // A reference into the record, not a copy, so the record must stay alive and unchanged during
  // the call.
  const ZorbelExtensionData& data = record->extensionData;
  LogExtensionDataLines(data);
  kadrel::util::WriteTraceLine(
      "Extension info: {inPlayerType : %d, mainUTF8Path : %s, windowType: %s, showWindowOnCreate: %s}",
      data.inPlayerType, data.mainUTF8Path, WindowTypeName(data.windowType), TrueFalse(data.showWindowOnCreate != 0));
}

// Adding a field to the trace summary in LogExtensionData does not affect panels, which have no
// summary.
void LogPanelExtensionData(const ExtensionRecord* record) {
  if (record == nullptr) return;
  const ZorbelExtensionData& data = record->extensionData;
  LogExtensionDataLines(data);
  // The dark icons are logged here and not in LogExtensionDataLines, which keeps them out of the
  // dump for other extensions.
  SETUP_LINE(kadrel::util::kLogDebug, "Extension iconPathDarkNormal : %s", data.iconPathDarkNormal);
  SETUP_LINE(kadrel::util::kLogDebug, "Extension iconPathDarkRollOver: %s", data.iconPathDarkRollOver);
}

// The caller hands over one reference to the locator and must not release it again. The work is
// done inside the try and the release comes after it, so success and failure both end in the same
// Release.
void SendHostEnvironmentInfo(services::core::IServiceLocator* retainedLocator, const ZorbelHostData* hostData) {
  try {
    // Null arguments are raised inside the try, so they take the same route as a failing service:
    // one error report, then the release.
    if (retainedLocator == nullptr || hostData == nullptr) kadrel::base::ThrowNullPtr();
    auto* usage = services::core::GetServiceAs<services::vistrel::IVistrelService>(retainedLocator);
    if (usage == nullptr) kadrel::base::ThrowNullPtr();
    // The returned number ties the following values to one record, so it must be obtained before
    // the first AddToGroup. If a later call raises, the values already added are not withdrawn
    // here.
    int32_t group = usage->NewDataGroup("Lumaro", "HostEnvironment", "HostEnvironmentInfo");
    // Turns null into an empty string, so a key is still sent when the host left its field null.
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    usage->AddToGroup(group, "appName", text(hostData->appName));
    usage->AddToGroup(group, "appVersion", text(hostData->appVersion));
    usage->AddToGroup(group, "locale", text(hostData->locale));
    // The environment's rule: no user-interface locale means the locale.
    usage->AddToGroup(
        group, "userInterfaceLocale",
        text(hostData->userInterfaceLocale != nullptr ? hostData->userInterfaceLocale : hostData->locale));
    usage->AddToGroup(group, "lumaroVersionNumber",
                      kadrel::data::StringWithFormat("%d.%d.%d.%d", 11, 5, 3, 133)->UTF8String());
    usage->AddToGroup(group, "lumaroApiVersion", kadrel::data::StringWithFormat("%d", 20)->UTF8String());
  } catch (...) {
    // The exception ends here: a failed usage record costs one error line and does not stop the
    // set-up.
    Report(kadrel::util::kLogError, "Vistrel service fails to log host environment data.");
  }
  // Comes last because the service used above was obtained through this locator.
  kadrel::IZKType::Release(retainedLocator);
}

}  // namespace quaxo::internal
