// The exported functions other than set-up, teardown, the identity exports and the host-panel
// list. Each is a thin frame around one operation of the core object, AppServices or the event
// manager; no exception leaves any of them.
//
// They run on the set-up thread, except ZorbelDispatchEvent and the flyout exports (which only
// dispatch), ZorbelGetVersion and ZorbelCollectRecentLogs, which any thread may call.
#include <string>

#include "Event/EventScope.h"
#include "Event/IEventManager.h"
#include "Internal/ErrorCodeName.h"
#include "Internal/ExportFrame.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Host/IEnvironment.h"
#include "Utility/VersionString.h"
#include "ZorbelCore.h"
#include "ZorbelState.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/JSON.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"

using kadrel::ZKRef;
using kadrel::util::kLogDebug;
using kadrel::util::kLogInfo;
using kadrel::util::kLogWarn;
using quaxo::internal::ExportFrame;
using quaxo::internal::Report;
using quaxo::internal::RunExport;
using quaxo::internal::ZorbelException;

namespace {

// __FILE__ expands where it is written, so this helper has to live in this file for the log lines
// to name it.
const char* SourceFile() { return kadrel::util::SourceBaseName(__FILE__); }

// The exports' start value, which the flyout exports give when the dispatch failed.
constexpr ZorbelErrorCode kFailedDispatch = 40;

// Log lines are built from arguments that may be null, and a null pointer for %s is undefined in
// printf-style formatting. ZorbelDispatchEvent(nullptr), for example, logs "(null)" for both type
// and extension.
const char* Text(const char* text) { return text != nullptr ? text : "(null)"; }

// A snapshot: the lock inside CurrentCore is released before the answer is used. That is enough
// for exports bound to the set-up thread, because the core is set and cleared on that same thread.
// An export that any thread may call and that goes on to use the core needs WithCore instead.
bool IsSetUp() { return quaxo::internal::CurrentCore() != nullptr; }

// Throws internalError instead of returning null, so callers can chain a call onto the result. The
// pointer is not retained and must not be kept beyond the export that asked for it.
quaxo::internal::IZorbel* Core() {
  quaxo::internal::IZorbel* core = quaxo::internal::CurrentCore();
  quaxo::internal::CheckOrThrow(core != nullptr, ZorbelErrorCode_internalError, "ZorbelSetup must be called first");
  return core;
}

// Shared body of the three load and unload exports. `name` appears in the log lines, `load` picks
// the core operation, and `options` is ignored when unloading. The core's own result becomes the
// export's result. The lambdas capture by reference, which holds because RunExport finishes before
// this function returns.
ZorbelErrorCode LoadOrUnload(const char* name, const char* extensionId, bool load,
                             ZorbelLoadExtensionOptions* options) {
  ExportFrame frame(__FILE__, name);
  frame.startLine = [&] { Report(kLogInfo, "%s| %s starts for extension: %s", SourceFile(), name, Text(extensionId)); };
  frame.endLine = [&](ZorbelErrorCode result) {
    Report(kLogInfo, "%s| %s ends for extension: %s with return value: %s", SourceFile(), name, Text(extensionId),
           ErrorCodeName(result).c_str());
  };
  return RunExport(frame, IsSetUp(), {extensionId}, [&] {
    // extensionId stands in the list of arguments refused when null, and it must stay there:
    // building a std::string from a null pointer is undefined.
    std::string id(extensionId);
    return load ? Core()->LoadExtension(id, options) : Core()->UnloadExtension(id);
  });
}

// The listener and dispatch exports answer 0 when the operation returns and 1 for any failure,
// a ZorbelException's too.
void UseEventResults(ExportFrame& frame) {
  // Replaces the default start value of 40, so the result stays one of the event codes that the
  // end line passes to EventErrorCodeName.
  frame.startValue = quaxo::event::kEventErrorCode_OperationFailed;
  // Without this, a ZorbelException would give its own code: a missing core, for instance, would
  // answer internalError instead of 1.
  frame.everyFailureGivesStartValue = true;
  frame.catchAllText = "Unexpected exception.";
}

// Shared body of the add and remove exports. `add` picks both the event manager's operation and
// the log channel: adding reports at debug level, removing writes trace lines only. To remove a
// listener, the same type, listener and context are handed on as for adding it.
ZorbelErrorCode AddOrRemoveListener(const char* name, const char* type, ZorbelEventListener listener, void* context,
                                    bool add) {
  ExportFrame frame(__FILE__, name);
  frame.startLine = [&] {
    if (add) {
      Report(kLogDebug, "%s| %s starts type: %s", SourceFile(), name, Text(type));
    } else {
      kadrel::util::WriteTraceLine("%s| %s starts type: %s", SourceFile(), name, Text(type));
    }
  };
  frame.endLine = [&](ZorbelErrorCode result) {
    const char* format = "%s| %s ends type: %s Error code: %s";
    if (add) {
      Report(kLogDebug, format, SourceFile(), name, Text(type), quaxo::event::EventErrorCodeName(result));
    } else {
      kadrel::util::WriteTraceLine(format, SourceFile(), name, Text(type), quaxo::event::EventErrorCodeName(result));
    }
  };
  UseEventResults(frame);
  // The empty list means that no argument is checked here; type, listener and context reach the
  // event manager as given.
  return RunExport(frame, IsSetUp(), {}, [&] {
    ZKRef<quaxo::event::IEventManager> events;
    Core()->GetEventManager(events.Out());
    if (add) {
      events->AddEventListener(type, listener, context);
    } else {
      events->RemoveEventListener(type, listener, context);
    }
    return quaxo::event::kEventErrorCode_Success;
  });
}

// Builds an application-scoped event and sends it through ZorbelDispatchEvent, which makes the
// flyout exports usable from any thread. The result is translated, because that export answers
// with event codes: 0 stays success, while 1 becomes 40. A null extension id is refused before
// anything is dispatched or logged.
ZorbelErrorCode FlyoutNotification(const char* extensionId, const char* type) {
  if (extensionId == nullptr) return ZorbelErrorCode_invalidParam;
  ZorbelEvent event{};
  // The event's fields are plain char*, hence the casts. These strings are literals or belong to
  // the host, so nobody may write through them, and the event itself lives only until this
  // function returns.
  event.type = const_cast<char*>(type);
  event.scope = ZorbelEventScope_APPLICATION;
  event.appId = const_cast<char*>("QUAXO");
  event.extensionId = const_cast<char*>(extensionId);
  event.data = nullptr;
  return ZorbelDispatchEvent(&event) != 0 ? kFailedDispatch : ZorbelErrorCode_success;
}

// The caller supplies the holder because the returned pointer is only borrowed from it: it is good
// for as long as `holder` is in scope. Missing AppServices throw internalError, so callers need no
// null check of their own.
IAppServices* AppServicesOf(ZKRef<IAppServices>& holder) {
  quaxo::internal::Zorbel::Instance()->GetAppServices(holder.Out());
  quaxo::internal::CheckOrThrow(holder.Get() != nullptr, ZorbelErrorCode_internalError, "AppServices is NULL");
  return holder.Get();
}

// Goes straight to the event manager instead of through ZorbelDispatchEvent, so an exception from
// the dispatch reaches the calling export's frame and is not reduced to 0 or 1. The event names no
// extension: extensionId and data stay null from the {} initialiser.
void DispatchStateEvent(IAppServices* appServices, const char* type) {
  ZKRef<quaxo::event::IEventManager> events;
  quaxo::internal::Zorbel::Instance()->GetEventManager(events.Out());
  // Must be a named local: event.appId points into this string until DispatchEvent has returned.
  std::string appId = appServices->GetAppId();
  ZorbelEvent event{};
  event.type = const_cast<char*>(type);
  event.scope = ZorbelEventScope_APPLICATION;
  event.appId = const_cast<char*>(appId.c_str());
  events->DispatchEvent(&event);
}

}  // namespace

extern "C" {

// The same as ZorbelLoadExtensionEx with null options.
ZORBEL_API ZorbelErrorCode ZorbelLoadExtension(const char* extensionId) {
  return LoadOrUnload("ZorbelLoadExtension", extensionId, true, nullptr);
}

// `options` is not checked here; null is a normal value, since ZorbelLoadExtension passes it too.
ZORBEL_API ZorbelErrorCode ZorbelLoadExtensionEx(const char* extensionId, ZorbelLoadExtensionOptions* options) {
  return LoadOrUnload("ZorbelLoadExtensionEx", extensionId, true, options);
}

ZORBEL_API ZorbelErrorCode ZorbelUnloadExtension(const char* extensionId) {
  return LoadOrUnload("ZorbelUnloadExtension", extensionId, false, nullptr);
}

ZORBEL_API ZorbelErrorCode ZorbelAddEventListener(const char* type, ZorbelEventListener listener, void* context) {
  return AddOrRemoveListener("ZorbelAddEventListener", type, listener, context, true);
}

ZORBEL_API ZorbelErrorCode ZorbelRemoveEventListener(const char* type, ZorbelEventListener listener, void* context) {
  return AddOrRemoveListener("ZorbelRemoveEventListener", type, listener, context, false);
}

// Unlike its neighbours it does not ask IsSetUp first. The core is looked up, checked and used
// inside one WithCore call, and ZorbelTerminate waits in TakeCore until that call is over. The
// result is 0 or 1, as set by UseEventResults.
ZORBEL_API ZorbelErrorCode ZorbelDispatchEvent(ZorbelEvent* event) {
  const char* name = "ZorbelDispatchEvent";
  // Read up front with a null test, because the log lines need both texts even when the event is
  // null.
  const char* type = event != nullptr ? event->type : nullptr;
  const char* extensionId = event != nullptr ? event->extensionId : nullptr;
  ExportFrame frame(__FILE__, name);
  frame.startLine = [&] {
    kadrel::util::WriteTraceLine("%s| %s starts event: %s extension: %s", SourceFile(), name, Text(type),
                                 Text(extensionId));
  };
  frame.endLine = [&](ZorbelErrorCode result) {
    kadrel::util::WriteTraceLine("%s| %s ends event: %s extension: %s Error code: %s", SourceFile(), name, Text(type),
                                 Text(extensionId), quaxo::event::EventErrorCodeName(result));
  };
  UseEventResults(frame);
  return RunExport(frame, [&] {
    // Any thread: the core is reached under the lock that teardown takes to clear it.
    quaxo::internal::WithCore([&](quaxo::internal::IZorbel* core) {
      // The check belongs inside the lock: a test made beforehand could be out of date by the time
      // the core is used, if another thread is tearing down. Its exception ends up as 1.
      quaxo::internal::CheckExportArguments(core != nullptr, {});
      ZKRef<quaxo::event::IEventManager> events;
      core->GetEventManager(events.Out());
      events->DispatchEvent(event);
    });
    return quaxo::event::kEventErrorCode_Success;
  });
}

ZORBEL_API ZorbelErrorCode ZorbelFlyoutMenuOpened(const char* extensionId) {
  return FlyoutNotification(extensionId, "com.norvane.quaxo.events.flyoutMenuOpened");
}

ZORBEL_API ZorbelErrorCode ZorbelFlyoutMenuClosed(const char* extensionId) {
  return FlyoutNotification(extensionId, "com.norvane.quaxo.events.flyoutMenuClosed");
}

// Turns the host's menu choice into a message for the extension. The extension must be known and
// loaded and the menu id must have a label; then the id and label go as JSON to FlyoutMenuClicked,
// whose result is returned. Each earlier stop has its own code: extensionNotFound,
// extensionNotLoaded, internalError for a missing label, and 40 for an extension that is not HTML.
ZORBEL_API ZorbelErrorCode ZorbelMenuCall(const char* extensionId, const char* menuId) {
  const char* name = "ZorbelMenuCall";
  ExportFrame frame(__FILE__, name);
  frame.catchAllLine = "ZorbelMenuCall : Unknown Exception occured";
  frame.startLine = [&] {
    Report(kLogInfo, "%s| %s starts for extension: %s inMenuID: %s", SourceFile(), name, Text(extensionId),
           Text(menuId));
  };
  frame.endLine = [&](ZorbelErrorCode result) {
    Report(kLogInfo, "%s| %s ends for extension: %s inMenuID: %s Return value: %s", SourceFile(), name,
           Text(extensionId), Text(menuId), ErrorCodeName(result).c_str());
  };
  // The return type is spelled out because a lambda with several returns must otherwise have them
  // all deduce to exactly the same type.
  return RunExport(frame, IsSetUp(), {extensionId, menuId}, [&]() -> ZorbelErrorCode {
    ZKRef<IAppServices> holder;
    IAppServices* appServices = AppServicesOf(holder);
    ExtensionRecord* record = appServices->FindRecordById(extensionId);
    if (record == nullptr) {
      Report(kLogWarn, "Extension not found");
      return ZorbelErrorCode_extensionNotFound;
    }
    if (!record->isLoaded) {
      Report(kLogWarn, "Extension not loaded");
      return ZorbelErrorCode_extensionNotLoaded;
    }
    // This comes before the player type test, so a menu id without a label gives internalError for
    // every kind of extension.
    std::string label = appServices->GetFlyoutMenuItemName(record, menuId);
    if (label.empty()) return ZorbelErrorCode_internalError;
    // Only an HTML extension hears of the choice; the others keep the start value.
    if (record->extensionData.inPlayerType != ZorbelExtensionPlayerType_HTML) return frame.startValue;
    // Built as a map and written by the JSON writer, so that quotes or backslashes in a label are
    // its concern and not handled here.
    kadrel::data::MutableMap* members = kadrel::data::MutableMap::New();
    members->Put(KADREL_LITERAL("menuId"), kadrel::data::StringFromUTF8(menuId));
    members->Put(KADREL_LITERAL("menuName"), kadrel::data::StringFromUTF8(label.c_str()));
    const kadrel::data::IZKString* data = kadrel::util::WriteJSON(members);
    return quaxo::internal::Zorbel::Instance()->FlyoutMenuClicked(extensionId, data->UTF8String());
  });
}

// Applies one state change reported by the host. Focus changes concern the named extension alone;
// offline, online and reskin concern the whole application and use extensionId only for logging. A
// null `change` is refused, but a null extensionId is not.
ZORBEL_API ZorbelErrorCode ZorbelNotifyStateChange(const char* extensionId, ZorbelStateChangeData* change) {
  const char* name = "ZorbelNotifyStateChange";
  // Evaluated before RunExport has refused a null `change`, so it needs its own null test.
  const char* changeName = change != nullptr ? StateChangeName(change->change) : "NULL";
  ExportFrame frame(__FILE__, name);
  frame.catchAllLine = "ZorbelNotifyStateChange : Unknown Exception occured";
  frame.startLine = [&] {
    kadrel::util::WriteTraceLine("%s| %s starts for extension: %s inEvent->event : %s", SourceFile(), name,
                                 Text(extensionId), changeName);
  };
  frame.endLine = [&](ZorbelErrorCode result) {
    Report(kLogDebug, "%s| %s ends for extension: %s inEvent->event : %s, Return value: %s", SourceFile(), name,
           Text(extensionId), changeName, ErrorCodeName(result).c_str());
  };
  // This export starts from 0; the frame's 40 is what a failure other than a ZorbelException
  // gives.
  return RunExport(frame, IsSetUp(), {change}, [&] {
    ZorbelErrorCode result = ZorbelErrorCode_success;
    // This log line is best effort: a failure while writing it is swallowed so that it cannot stop
    // the state change.
    try {
      kadrel::util::LogDebug("ZorbelNotifyStateChange called for extension : %s,  inEvent->event : %s",
                             Text(extensionId), changeName);
    } catch (...) {
    }
    ZKRef<IAppServices> holder;
    IAppServices* appServices = AppServicesOf(holder);
    switch (change->change) {
      case ZorbelGetFocus:
      case ZorbelLoseFocus: {
        // A focus change without an extension does nothing and still answers success.
        if (extensionId == nullptr) break;
        ExtensionRecord* record = appServices->FindRecordById(extensionId);
        if (record == nullptr) {
          Report(kLogWarn, "Extension not found");
          result = ZorbelErrorCode_extensionNotFound;
        } else if (!record->isLoaded) {
          // hasFocus keeps its old value when the extension is not loaded.
          result = ZorbelErrorCode_extensionNotLoaded;
        } else {
          // Only the named record changes. Giving one extension the focus does not take it from
          // another here; that needs its own ZorbelLoseFocus call.
          record->hasFocus = change->change == ZorbelGetFocus;
        }
        break;
      }
      case ZorbelGoOffline:
        // The state is set before the event goes out, so a listener that asks AppServices sees the
        // new state. If the dispatch throws, the new state stays although the export reports a
        // failure.
        appServices->SetOnline(false);
        DispatchStateEvent(appServices, "com.norvane.quaxo.events.AppOffline");
        break;
      case ZorbelGoOnline:
        appServices->SetOnline(true);
        DispatchStateEvent(appServices, "com.norvane.quaxo.events.AppOnline");
        break;
      case ZorbelReskin:
        // Tested before anything is stored: a bad skin leaves the old one in force and sends no
        // event.
        if (!IsSkinInfoValid(change->skinInfo)) {
          result = ZorbelErrorCode_invalidParam;
          break;
        }
        appServices->SetSkinInfo(change->skinInfo);
        DispatchStateEvent(appServices, "com.norvane.quaxo.events.ThemeColorChanged");
        break;
      default:
        result = ZorbelErrorCode_invalidParam;
        break;
    }
    return result;
  });
}

// The factor is not range-checked here; the environment's answer is the export's result.
ZORBEL_API ZorbelErrorCode ZorbelSetScaleFactor(float scaleFactor) {
  ExportFrame frame(__FILE__, "ZorbelSetScaleFactor");
  return RunExport(frame, IsSetUp(), {}, [&] {
    ZKRef<quaxo::services::host::IEnvironment> environment;
    quaxo::internal::Zorbel::Instance()->GetEnvironment(environment.Out());
    return environment->SetScaleFactor(scaleFactor);
  });
}

// Needs no set-up and returns nothing, so it guards itself instead of using an ExportFrame. Each
// pointer may be null on its own. A failed parse gives 0, 0, 0, which a caller cannot tell from a
// real version of zero.
ZORBEL_API void ZorbelGetVersion(int32_t* major, int32_t* minor, int32_t* micro) {
  try {
    kadrel::base::AutoReleasePoolScope pool;
    // Parsed into locals first, so the parser always has three valid targets even when the host
    // passes null for some.
    int values[3] = {0, 0, 0};
    quaxo::utility::ParseBuildVersion(&values[0], &values[1], &values[2]);
    if (major != nullptr) *major = values[0];
    if (minor != nullptr) *minor = values[1];
    if (micro != nullptr) *micro = values[2];
  } catch (...) {
    if (major != nullptr) *major = 0;
    if (minor != nullptr) *minor = 0;
    if (micro != nullptr) *micro = 0;
  }
}

// The array handed out is to be given back through ZorbelPurgeJobs.
ZORBEL_API ZorbelErrorCode ZorbelGetJobs(ZorbelJob*** outJobs) {
  ExportFrame frame(__FILE__, "ZorbelGetJobs");
  frame.catchAllLine = "GetJobs: Unexpected exception.";
  // A null out-pointer is refused rather than written through.
  return RunExport(frame, IsSetUp(), {outJobs}, [&] {
    try {
      Core()->GetJobs(outJobs);
    } catch (const ZorbelException&) {
      // Passed on untouched so that the frame can answer with the exception's own code. On this
      // path *outJobs is not assigned here.
      throw;
    } catch (...) {
      // Any other failure still hands the host an array it can purge.
      *outJobs = new ZorbelJob*[1]();
      // The failure must still reach the frame, so the host gets an error code together with a
      // one-entry array whose only pointer is null.
      throw;
    }
    return ZorbelErrorCode_success;
  });
}

// Needs a core, so the host has to purge its job arrays before ZorbelTerminate; afterwards this
// call only fails. A null `jobs` is not refused here but passed to the core.
ZORBEL_API ZorbelErrorCode ZorbelPurgeJobs(ZorbelJob** jobs) {
  ExportFrame frame(__FILE__, "ZorbelPurgeJobs");
  frame.catchAllLine = "PurgeJobs: Unexpected exception.";
  return RunExport(frame, IsSetUp(), {}, [&] {
    Core()->PurgeJobs(jobs);
    return ZorbelErrorCode_success;
  });
}

ZORBEL_API ZorbelErrorCode ZorbelDumpInstallationInfo(char* buffer) {
  ExportFrame frame(__FILE__, "ZorbelDumpInstallationInfo");
  frame.catchAllLine = "Failed to dump installation information: Unknown Exception occured";
  // A null buffer is refused rather than written through.
  return RunExport(frame, IsSetUp(), {buffer}, [&] { return Core()->DumpInstallationInfo(buffer); });
}

// A fixed answer: the argument is not looked at, no set-up is needed and nothing is logged. The
// next two exports work the same way.
ZORBEL_API ZorbelErrorCode ZorbelExtensionCall(void*) { return ZorbelErrorCode_internalError; }

ZORBEL_API ZorbelErrorCode ZorbelSetBlinkoPanelList(void*) { return ZorbelErrorCode_internalError; }

ZORBEL_API ZorbelErrorCode ZorbelRequestUrl(void*) { return 1; }

// The exports without the prefix are second names for the prefixed ones. They add nothing, and the
// log shows the prefixed name, so a signature change has to be made in both places.
ZORBEL_API ZorbelErrorCode AddEventListener(const char* type, ZorbelEventListener listener, void* context) {
  return ZorbelAddEventListener(type, listener, context);
}

// Inherits the locking of ZorbelDispatchEvent, so any thread may call it.
ZORBEL_API ZorbelErrorCode DispatchEvent(ZorbelEvent* event) { return ZorbelDispatchEvent(event); }

ZORBEL_API ZorbelErrorCode LoadExtension(const char* extensionId) { return ZorbelLoadExtension(extensionId); }

ZORBEL_API ZorbelErrorCode LoadExtensionEx(const char* extensionId, ZorbelLoadExtensionOptions* options) {
  return ZorbelLoadExtensionEx(extensionId, options);
}

ZORBEL_API ZorbelErrorCode RemoveEventListener(const char* type, ZorbelEventListener listener, void* context) {
  return ZorbelRemoveEventListener(type, listener, context);
}

ZORBEL_API ZorbelErrorCode UnloadExtension(const char* extensionId) { return ZorbelUnloadExtension(extensionId); }

// Takes a std::string by reference in spite of its C linkage, so the caller must be built with a
// matching C++ runtime and string layout. The core is only tested for, never used, so a teardown
// right after the test does no harm to the reading of the log. Without a core, `logs` keeps its
// old content.
ZORBEL_API ZorbelErrorCode ZorbelCollectRecentLogs(std::string& logs) {
  try {
    if (!IsSetUp()) return ZorbelErrorCode_internalError;
    logs = kadrel::util::ZKBufferLogger::Instance()->Text();
    return ZorbelErrorCode_success;
  } catch (const ZorbelException& failure) {
    return failure.Code();
  } catch (...) {
    // The same number that the framed exports give for a failure that is not a ZorbelException.
    return 40;
  }
}

}  // extern "C"
