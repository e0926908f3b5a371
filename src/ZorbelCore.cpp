/*
 * Builds the process's core object, takes it down, and serves the calls that reach it in between.
 * The constructor fills a service locator step by step, and what comes later leans on what is
 * already registered: the extension records go to the host once the callbacks, AppServices and the
 * extension handler are in place. After that a method finds its service in the locator, looks up
 * an extension's record by id where it needs one, and passes the work on. The shared state is the
 * instance pointer and the locator; Create restores the pointer when a construction fails, and the
 * destructor clears it.
 */
#include "ZorbelCore.h"

#include <array>
#include <cstring>
#include <string_view>

#include "AppServices.h"
#include "Application/ExtensionHandlerImpl.h"
#include "Application/ExtensionLoadService.h"
#include "Application/RegisterWithHost.h"
#include "Event/EventFactory.h"
#include "Event/EventManager.h"
#include "Extension/ExtensionRegistry.h"
#include "ExtensionInfoLogger.h"
#include "Internal/AsyncEventManager.h"
#include "Internal/DelayedFileLogger.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Job/IJob.h"
#include "Job/IJobManager.h"
#include "Job/JobManager.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Core/ServiceLocator.h"
#include "Services/Host/ApplicationCallbacksLogger.h"
#include "Services/Host/Environment.h"
#include "Services/InfoDumper/InfoDumper.h"
#include "Services/Torvex/TorvexService.h"
#include "Services/UI/HTML/HtmlService/HtmlService.h"
#include "Services/UI/UIService/UIService.h"
#include "Services/Vistrel/VistrelService.h"
#include "Services/Zorbel/GrendService.h"
#include "Services/Zorbel/IKyroService.h"
#include "Services/Zorbel/LocalizationService.h"
#include "Services/Zorbel/Preferences.h"
#include "Services/Zorbel/PreferencesService.h"
#include "Services/Zorbel/ProxyService.h"
#include "Services/Zorbel/VerificationService/VerificationService.h"
#include "SetupLogs.h"
#include "Utility/CStrings.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/base/Throw.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::internal {
namespace {

using kadrel::IZKType;
using kadrel::ZKRef;
using kadrel::data::IZKString;
using kadrel::util::kLogError;
using kadrel::util::kLogInfo;
using kadrel::util::kLogWarn;

// Highest host record version accepted: 20 and lower pass, 21 is refused before the instance
// pointer is touched.
constexpr int32_t kHostDataVersion = 20;
// First record version whose usage session handle is read; a record of version 13 gives a null
// handle.
constexpr int32_t kUsageSessionVersion = 14;
// Bytes that DumpInstallationInfo clears in the caller's buffer. The caller must supply at least
// this many, however short the text; 4095 of them can hold text, the last is the terminator.
constexpr size_t kDumpBufferBytes = 4096;

// The vendor's own extensions, which the verification may trust by their install folder.
// Compiled in and empty in the shipped library; never read from a file, a variable or the
// registry.
constexpr std::array<std::string_view, 0> kVendorExtensionIds{};

// Not an owning pointer. It is set before the first service exists and cleared after the last one
// is gone.
Zorbel* g_instance = nullptr;

// Folds A to Z by hand, so the outcome does not depend on the locale: "Ab.C" is compared as
// "ab.c". Entries in the list must therefore be lower case or they can never match. With the list
// empty the answer is false for any id.
bool IsVendorExtension(const std::string& extensionId) {
  std::string lower = extensionId;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::string_view vendorId : kVendorExtensionIds) {
    if (lower == vendorId) return true;
  }
  return false;
}

// The interface to look up is deduced from the type of `out`. The caller receives a reference of
// its own and must release it, which a ZKRef filled through Out() does by itself.
template <class Interface>
void GetRetained(services::core::ServiceLocator* locator, Interface** out) {
  *out = IZKType::Retain(services::core::GetServiceAs<Interface>(locator));
}

// A line that must not change what the code around it does.
template <class Line>
void Quietly(Line&& line) {
  // Swallows anything thrown, a failed allocation while formatting included. Put only logging in
  // here, since a failure leaves no trace for the caller.
  try {
    line();
  } catch (...) {
  }
}

}  // namespace

// Checks the pointers first, because the constructor reads them without further tests of the names
// and the locale. `*out` is written on success only.
void Zorbel::Create(Zorbel** out, const ZorbelHostData* hostData, const ZorbelSkinInfo* skinInfo, bool offline) {
  if (hostData == nullptr || hostData->appName == nullptr || hostData->appVersion == nullptr ||
      hostData->locale == nullptr || !IsSkinInfoValid(skinInfo)) {
    ThrowZorbelException(ZorbelErrorCode_invalidParam, "HostData/SkinInfo invalid");
  }
  // When a constructor throws, the destructor of that object does not run, so the pointer has to
  // be put back here. With no earlier core: previous is null, the constructor stores the new
  // object, a service fails, and the pointer returns to null instead of naming freed memory.
  Zorbel* previous = g_instance;
  try {
    *out = new Zorbel(hostData, skinInfo, offline);
  } catch (...) {
    // A construction that set the instance and then failed leaves none behind; one refused
    // because a core exists leaves that core's.
    g_instance = previous;
    throw;
  }
}

Zorbel* Zorbel::Instance() {
  CheckOrThrow(g_instance != nullptr, ZorbelErrorCode_internalError, "Zorbel not initialized");
  return g_instance;
}

Zorbel::Zorbel(const ZorbelHostData* hostData, const ZorbelSkinInfo* skinInfo, bool offline) {
  if (hostData == nullptr || skinInfo == nullptr) kadrel::base::ThrowNullPtr();
  // Both this test and the version test come before the pointer is assigned, so a refused second
  // construction leaves the running core as it was.
  if (g_instance != nullptr) kadrel::base::ThrowIllegalArgument("Zorbel already initialized");
  // Objects autoreleased during set-up go when the constructor ends; anything meant to live longer
  // needs a reference held elsewhere.
  kadrel::base::AutoReleasePoolScope pool;
  CheckOrThrow(hostData->version <= kHostDataVersion, ZorbelErrorCode_incompatibleVersion,
               "ZorbelSetup incompatible version number. Expected %d or lower, but was %d.", kHostDataVersion,
               hostData->version);
  // Assigned this early so that code reached from the steps below can call Instance(). It then
  // sees a core whose later services are not registered yet.
  g_instance = this;
  services::core::ServiceLocator::Create(m_locator.Out());
  services::core::ServiceLocator* locator = m_locator.Get();

  // These two are created ahead of their registration because the log set-up needs the application
  // name and the trace flag from the environment.
  ZKRef<services::infodumper::InfoDumper> dumper;
  services::infodumper::InfoDumper::Create(dumper.Out());
  ZKRef<services::host::Environment> environment;
  services::host::Environment::Create(environment.Out(), hostData);

  // Logging first, so that every service's activation can log.
  DelayedFileLogger::Install(environment->GetAppName()->UTF8String());
  SetDefaultLogLevel(services::zorbel::LogLevelPreference());
  if (environment->IsTraceEnabled()) kadrel::util::ZKBufferLogger::Enable();

  // Moving a registration changes two things: which services are present when it activates, and
  // its place in the reverse order of teardown. The callbacks, for example, are registered after
  // the event manager and so are deactivated before it.
  services::core::RegisterServiceAs<services::infodumper::IInfoDumper>(locator, dumper.Get());
  services::core::RegisterServiceAs<services::host::IEnvironment>(locator, environment.Get());
  services::core::RegisterServiceAs<job::IJobManager>(locator, job::JobManager::New());
  services::core::RegisterServiceAs<event::IEventFactory>(locator, event::EventFactory::New());
  services::core::RegisterServiceAs<services::zorbel::IPreferencesService>(locator,
                                                                           services::zorbel::PreferencesService::New());
  {
    // The braces drop the local reference right after registration, so the service's life then
    // rests on the locator and not on this constructor.
    ZKRef<AsyncEventManager> asyncEvents;
    AsyncEventManager::Create(asyncEvents.Out());
    services::core::RegisterServiceAs<IAsyncEventManager>(locator, asyncEvents.Get());
  }
  {
    ZKRef<services::torvex::TorvexService> torvex;
    services::torvex::TorvexService::Create(torvex.Out());
    services::core::RegisterServiceAs<services::torvex::ITorvexService>(locator, torvex.Get());
  }
  {
    ZKRef<services::zorbel::ProxyService> proxy;
    services::zorbel::ProxyService::Create(proxy.Out());
    services::core::RegisterServiceAs<services::zorbel::IProxyService>(locator, proxy.Get());
  }
  services::core::RegisterServiceAs<event::IEventManager>(locator, event::EventManager::New());
  services::core::RegisterServiceAs<IAppServices>(locator, AppServices::New());
  {
    ZKRef<services::host::ApplicationCallbacksLogger> callbacks;
    services::host::ApplicationCallbacksLogger::Create(callbacks.Out(), hostData);
    services::core::RegisterServiceAs<services::host::IApplicationCallbacks>(locator, callbacks.Get());
  }
  services::core::RegisterServiceAs<services::zorbel::IVerificationService>(
      locator, services::zorbel::VerificationService::New());
  {
    ZKRef<services::ui::html::HtmlService> html;
    services::ui::html::HtmlService::Create(html.Out(), hostData->unloadOnDialogClose);
    services::core::RegisterServiceAs<services::ui::html::IHtmlService>(locator, html.Get());
  }
  {
    ZKRef<services::ui::UIService> ui;
    services::ui::UIService::Create(ui.Out(), hostData);
    services::core::RegisterServiceAs<services::ui::IUIService>(locator, ui.Get());
  }

  // Online state, supported types and skin are set before the localization service, the registry
  // and the extension handler are created, so those can already read them. Note the inversion:
  // offline true becomes SetOnline(false).
  auto* appServices = services::core::GetServiceAs<IAppServices>(locator);
  ZKRef<IAppServices> appServicesHold(IZKType::Retain(appServices));
  appServices->SetOnline(!offline);
  appServices->SetSupportedTypes(hostData->supportedTypes);
  appServices->SetSkinInfo(skinInfo);
  LogHostData(hostData, skinInfo, offline);

  services::core::RegisterServiceAs<services::zorbel::ILocalizationService>(
      locator, services::zorbel::LocalizationService::Create());
  {
    ZKRef<extension::ExtensionRegistry> registry;
    extension::ExtensionRegistry::Create(registry.Out(), nullptr);
    services::core::RegisterServiceAs<extension::IExtensionRegistry>(locator, registry.Get());
  }
  services::core::RegisterServiceAs<zorbel::application::IExtensionHandler>(
      locator, zorbel::application::ExtensionHandlerImpl::Create(hostData));
  Quietly([&] {
    Report(kLogInfo, "*********** Number of extensions found : %d **********", appServices->GetRecordCount());
  });

  // Must follow the callbacks, AppServices and the extension handler. An exception from here
  // leaves the constructor and so ends the whole set-up.
  RegisterRecordsWithHost();

  {
    ZKRef<zorbel::application::ExtensionLoadService> loadService;
    zorbel::application::ExtensionLoadService::Create(loadService.Out());
    services::core::RegisterServiceAs<zorbel::application::IExtensionLoadService>(locator, loadService.Get());
  }
  services::core::RegisterServiceAs<services::zorbel::IGrendService>(locator, services::zorbel::GrendService::Create());
  // For a record older than version 14 the field is not read at all, and the service is created
  // with null.
  void* usageSession = hostData->version >= kUsageSessionVersion ? hostData->usageSessionHandle : nullptr;
  services::core::RegisterServiceAs<services::vistrel::IVistrelService>(
      locator, services::vistrel::VistrelService::Create(usageSession));

  // Last, when all registrations above are done. The locator is passed with an additional
  // reference, separate from the one m_locator holds.
  SendHostEnvironmentInfo(IZKType::Retain(locator), hostData);
}

// The host callbacks are released while the locator still exists, since they are found through it.
// Failures are swallowed because an exception leaving a destructor would end the process.
Zorbel::~Zorbel() {
  try {
    ZKRef<services::host::IApplicationCallbacks> callbacks;
    GetApplicationCallbacks(callbacks.Out());
    callbacks->ReleaseSystemLibrary();
  } catch (...) {
  }
  m_locator.Reset(nullptr);
  // The log is silenced after the services are gone, so lines written during their deactivation
  // still reach it. The pointer is cleared last, and only if it names this object.
  kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
  if (g_instance == this) g_instance = nullptr;
}

// Offers the records to the host one by one, then builds the menus from what is left and sets
// them.
void Zorbel::RegisterRecordsWithHost() {
  ZKRef<services::host::IApplicationCallbacks> callbacks;
  GetApplicationCallbacks(callbacks.Out());
  ZKRef<IAppServices> appServices;
  GetAppServices(appServices.Out());
  if (!appServices) kadrel::base::ThrowNullPtr();
  // The count is read again on each pass because a refusal shrinks the list. With A, B, C and B
  // refused: A moves i to 1, B is dropped and C takes place 1, C moves i to 2, and the count of 2
  // ends the loop.
  for (int32_t i = 0; i < appServices->GetRecordCount();) {
    ExtensionRecord* record = appServices->GetRecordAt(i);
    Quietly([&] {
      Report(kLogInfo, "Register Extension called for Extension : %s, ExtensionType : %s", record->extensionId.c_str(),
             record->trust.c_str());
      kadrel::util::LogInfo("%s", "----------------------------------------------------------------");
    });
    LogExtensionData(record);
    // A refused record is dropped, and the record that moves up into place i is taken next.
    if (zorbel::application::RegisterWithHost(
            callbacks.Get(), appServices.Get(), record, zorbel::application::OnRefusal::kDropRecord, [&] {
              // Reads the record, so it has to run before the refused record is dropped.
              Quietly([&] { Report(kLogWarn, "Service: %s not registered properly.", record->extensionId.c_str()); });
            }))
      ++i;
  }
  // Comes after the loop so that refused records are already out of AppServices when the menus are
  // built.
  appServices->CreateExtensionMenuList();
  for (MenuList* menu : appServices->GetMenuLists()) {
    if (menu == nullptr || menu->items == nullptr) continue;
    // An empty position is passed as null, not as an empty text.
    const char* position = menu->menuPosition.empty() ? nullptr : menu->menuPosition.c_str();
    // Unlike a refused record, a refused menu is not skipped: it raises, and menus after it are
    // not set.
    if (callbacks->SetMenu("", position, menu->items) != ZorbelErrorCode_success) {
      ThrowZorbelException(ZorbelErrorCode_extensionMenuCreationFailed,
                           "Unable to create Extension Menu for CustomPlacement : %s", menu->menuPosition.c_str());
    }
  }
}

services::core::IServiceLocator* Zorbel::Locator() const { return m_locator.Get(); }

void Zorbel::GetApplicationCallbacks(services::host::IApplicationCallbacks** out) { GetRetained(m_locator.Get(), out); }

void Zorbel::GetAppServices(IAppServices** out) { GetRetained(m_locator.Get(), out); }

void Zorbel::GetEventManager(event::IEventManager** out) { GetRetained(m_locator.Get(), out); }

void Zorbel::GetEnvironment(services::host::IEnvironment** out) { GetRetained(m_locator.Get(), out); }

void Zorbel::GetKyroService(services::zorbel::IKyroService** out) {
  // Nothing in the library registers it: without an outside service this raises "Service
  // not found".
  GetRetained(m_locator.Get(), out);
}

// Registered after the records have gone to the host, so a call made during that step does not
// find it yet.
void Zorbel::GetGrendService(services::zorbel::IGrendService** out) { GetRetained(m_locator.Get(), out); }

void Zorbel::GetTorvexService(services::torvex::ITorvexService** out) { GetRetained(m_locator.Get(), out); }

// An unknown id and an extension that is not of the HTML kind both give internalError; the first
// returns before the timer starts, the second is still timed.
ZorbelErrorCode Zorbel::LoadExtension(const std::string& extensionId, ZorbelLoadExtensionOptions* options) {
  if (extensionId.empty()) kadrel::base::ThrowIllegalArgument("ExtensionId may not be empty");
  ZKRef<IAppServices> appServices;
  GetAppServices(appServices.Out());
  ExtensionRecord* record = appServices->FindRecordById(extensionId.c_str());
  if (record == nullptr) return ZorbelErrorCode_internalError;
  // Ends (and reports the load) also when an exception leaves the steps below.
  ExtensionInfoLogger timer;
  timer.Start(record, m_locator.Get());
  auto* ui = services::core::GetServiceAs<services::ui::IUIService>(m_locator.Get());
  ZorbelErrorCode result = ZorbelErrorCode_internalError;
  ZorbelExtensionData& data = record->extensionData;
  if (data.inPlayerType == ZorbelExtensionPlayerType_HTML) {
    // Geometry is taken over for modal dialogs and modeless windows only; for other window types
    // the option is ignored.
    bool positioned = data.windowType == ZorbelWindowType_ModalDialog || data.windowType == ZorbelWindowType_Modeless;
    if (positioned && options != nullptr && options->geometry != nullptr) {
      // Allocated once and then overwritten by later loads. The values are copied, so the caller's
      // geometry need not outlive the call.
      if (record->loadGeometry == nullptr) record->loadGeometry = new ZorbelWindowGeometry{};
      *record->loadGeometry = *options->geometry;
    }
    // Set again on each load, before the UI service receives the data. That service gets a pointer
    // into the record itself, not a copy.
    data.isVendorExtension = IsVendorExtension(extensionId);
    result = ui->LoadExtension(&data, options != nullptr && options->reserved);
  }
  timer.End();
  return result;
}

ZorbelErrorCode Zorbel::UnloadExtension(const std::string& extensionId) {
  if (extensionId.empty()) kadrel::base::ThrowIllegalArgument("ExtensionId may not be empty");
  ZKRef<IAppServices> appServices;
  GetAppServices(appServices.Out());
  ExtensionRecord* record = appServices->FindRecordById(extensionId.c_str());
  if (record == nullptr) {
    Quietly([&] { Report(kLogError, "Couldn't fetch pointers to Service for extension: %s", extensionId.c_str()); });
    return ZorbelErrorCode_internalError;
  }
  // Gives the same code as an unknown id, but without a log line.
  if (record->extensionData.inPlayerType != ZorbelExtensionPlayerType_HTML) return ZorbelErrorCode_internalError;
  auto* ui = services::core::GetServiceAs<services::ui::IUIService>(m_locator.Get());
  return ui->UnloadExtension(extensionId.c_str());
}

int32_t Zorbel::GetJobs(ZorbelJob*** out) {
  auto* jobs = services::core::GetServiceAs<job::IJobManager>(m_locator.Get());
  const kadrel::data::IZKList* list = jobs->GetJobs();
  int32_t count = list != nullptr ? list->Count() : 0;
  // One slot more than there are jobs, all null at first. Two jobs give three slots, and the null
  // in the third is where PurgeJobs stops. With no jobs the caller still gets an array of one null
  // slot to purge.
  auto** array = new ZorbelJob*[count + 1]();
  int32_t filled = 0;
  try {
    for (; filled < count; ++filled) {
      auto* job = kadrel::base::CheckedCast<job::IJob>(list->ObjectAt(filled));
      auto* record = new ZorbelJob{};
      // Stored before its texts are filled, so that a failure half-way leaves it reachable for
      // PurgeJobs. Texts not yet copied are null, which delete[] accepts.
      array[filled] = record;
      record->text[0] = utility::DuplicateCString(job->GetType());
      record->text[1] = utility::DuplicateCString(job->GetId());
      record->text[2] = utility::DuplicateCString(job->GetName());
      record->text[3] = utility::DuplicateCString(job->GetState());
      record->text[4] = utility::DuplicateCString(job->GetDetails());
    }
  } catch (...) {
    PurgeJobs(array);
    throw;
  }
  *out = array;
  return count;
}

// Frees an array from GetJobs, once. It walks to the first null slot, so the caller must not clear
// or reorder entries.
void Zorbel::PurgeJobs(ZorbelJob** jobs) {
  if (jobs == nullptr) return;
  for (ZorbelJob** job = jobs; *job != nullptr; ++job) {
    for (char* text : (*job)->text) delete[] text;
    delete *job;
  }
  delete[] jobs;
}

ZorbelErrorCode Zorbel::DumpInstallationInfo(char* buffer) {
  auto* dumper = services::core::GetServiceAs<services::infodumper::IInfoDumper>(m_locator.Get());
  kadrel::data::MutableString* path = kadrel::data::MutableString::New(0);
  ZorbelErrorCode result = dumper->Dump(path);
  // On failure the caller's buffer is left untouched.
  if (result != ZorbelErrorCode_success) return result;
  std::memset(buffer, 0, kDumpBufferBytes);
  const char* text = path->UTF8String();
  size_t length = std::strlen(text);
  // Keeps room for the terminator that the clearing above has put there. A text of 4095 bytes fits
  // whole and succeeds; one of 5000 is cut to 4095 and reported as unexpectedValue.
  std::memcpy(buffer, text, length < kDumpBufferBytes ? length : kDumpBufferBytes - 1);
  return length >= kDumpBufferBytes ? ZorbelErrorCode_unexpectedValue : ZorbelErrorCode_success;
}

ZorbelErrorCode Zorbel::FlyoutMenuClicked(const std::string& extensionId, const char* data) {
  if (extensionId.empty()) kadrel::base::ThrowIllegalArgument("ExtensionId may not be empty");
  // The record borrows the literals and the caller's id and data, so it is good for this call
  // only. The casts merely fit the field types; a receiver must not write through them.
  ZorbelEvent event{};
  event.type = const_cast<char*>("com.norvane.quaxo.events.flyoutMenuClicked");
  event.scope = ZorbelEventScope_APPLICATION;
  event.appId = const_cast<char*>("QUAXO");
  event.extensionId = const_cast<char*>(extensionId.c_str());
  event.data = const_cast<char*>(data);
  ZorbelDispatchEvent(&event);
  return ZorbelErrorCode_success;
}

void Zorbel::UnloadAllHtmlExtensions() {
  try {
    // Looked up inside the try, so a missing service is logged like a failed unload.
    auto* html = services::core::GetServiceAs<services::ui::html::IHtmlService>(m_locator.Get());
    Quietly([] { Report(kLogInfo, "Zorbel::UnloadAllHtmlExtensions: unloading all html extensions..."); });
    html->UnloadAllExtensions();
    Quietly([] { Report(kLogInfo, "Zorbel::UnloadAllHtmlExtensions: done"); });
  } catch (const kadrel::base::IZKException& failure) {
    // Wrapped because an exception thrown inside a handler would otherwise leave this method.
    Quietly([&] { failure.Log(kLogError); });
  } catch (...) {
    Quietly([] { Report(kLogError, "Zorbel::UnloadAllHtmlExtensions: %s", "Unknown Exception occured"); });
  }
}

}  // namespace quaxo::internal
