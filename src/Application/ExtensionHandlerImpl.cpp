/*
 * Turns each extension the registry offers into an ExtensionRecord owned by AppServices and keeps
 * the two in step afterwards. Activate fetches three services, walks the registry through Visitor
 * and then adds Listener. The walk builds records and menu items without calling the host, while
 * later additions also pass through RegisterWithHost. Both paths meet in BuildRecord, which fills
 * a record under a local owner and hands it to AppServices only when it is complete. A removal
 * looks the record up by id, tells the host and then drops it. The retained services are shared by
 * all of these steps, so they must stay set until the listener is detached.
 */
#include "Application/ExtensionHandlerImpl.h"

#include <memory>
#include <string>
#include <string_view>

#include "Application/RegisterWithHost.h"
#include "Extension/IBound.h"
#include "Extension/IExtension.h"
#include "Extension/IExtensionRegistry.h"
#include "Extension/IExtensionRegistryListener.h"
#include "Extension/IExtensionRegistryVisitor.h"
#include "Extension/IVersion.h"
#include "Extension/IVersionRange.h"
#include "Extension/VersionParser.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/UTF8.h"

namespace quaxo::zorbel::application {
namespace {

using extension::IExtension;
using internal::Report;
using kadrel::IZKType;
using kadrel::base::CheckedCast;
using kadrel::data::IZKList;
using kadrel::data::IZKString;
using kadrel::util::kLogError;
using kadrel::util::kLogInfo;

// Calls `use` with the UTF-8 form of a text ("" for none). A text that fits goes through a
// buffer on the stack: every extension's record takes a dozen of them.
template <typename Use>
auto WithUtf8(const IZKString* text, Use use) {
  if (text == nullptr) return use("");
  // The pointer given to `use` is good only during that call, as this buffer goes with the frame.
  // The three helpers built on this function therefore copy the bytes at once.
  char buffer[512];
  if (text->GetCString(buffer, sizeof buffer, kadrel::util::UTF8::Instance())) return use(buffer);
  return use(text->UTF8String());
}

std::string Utf8(const IZKString* text) {
  return WithUtf8(text, [](const char* bytes) { return std::string(bytes); });
}

// A text of the record: a copy of the string, "" for a missing one.
char* RecordText(ExtensionRecord* record, const IZKString* text) {
  return WithUtf8(text, [record](const char* bytes) { return record->CopyText(bytes); });
}

// Sets a string of the record ("" for a missing one) with no copy on the way.
void SetRecordString(std::pmr::string* out, const IZKString* text) {
  WithUtf8(text, [out](const char* bytes) { out->assign(bytes); });
}

// Read on the units: ".swf" is ASCII, so the text ends in it exactly when its UTF-8 form does.
bool EndsWithSwf(const IZKString* path) {
  // A text under four units cannot hold the suffix, and without this check the start position
  // Length() - 4 would fall below zero. A missing path counts as not Flash.
  if (path == nullptr || path->Length() < 4) return false;
  char16_t tail[4];
  path->GetChars(tail, {path->Length() - 4, 4});
  // Lowers A to Z and leaves every other unit as it is, so "Intro.SWF" matches too: 'S' becomes
  // 'S' - 'A' + 'a', which is 's'.
  for (char16_t& unit : tail) unit = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  return tail[0] == u'.' && tail[1] == u's' && tail[2] == u'w' && tail[3] == u'f';
}

// Compares the exact spelling, case included: "Panel" gives its window type, while "panel" or an
// unknown name falls through to 0x7fffffff.
int32_t WindowTypeBits(std::string_view type) {
  if (type == "Panel") return ZorbelWindowType_Panel;
  if (type == "ModalDialog") return ZorbelWindowType_ModalDialog;
  if (type == "Modeless") return ZorbelWindowType_Modeless;
  if (type == "Tooltip") return ZorbelWindowType_Tooltip;
  if (type == "Custom") return ZorbelWindowType_Custom;
  if (type == "Embedded") return ZorbelWindowType_Embedded;
  if (type == "Dashboard") return ZorbelWindowType_Dashboard;
  return 0x7fffffff;
}

// Null tells the host data that the extension named no such size. Otherwise the record keeps the
// struct, so the returned pointer lives as long as the record does, and fields other than width
// and height stay zero.
ZorbelWindowGeometry* Geometry(ExtensionRecord* record, IExtension::ISize* size) {
  if (size == nullptr) return nullptr;
  ZorbelWindowGeometry geometry{};
  geometry.width = size->GetWidth()->Int();
  geometry.height = size->GetHeight()->Int();
  return record->Keep(geometry);
}

// For a missing bound only the special text and the inclusive flag are written; the three numbers
// keep what the array entry already held.
void FillBound(ExtensionRecord* record, ZorbelVersionBound* out, extension::IBound* bound) {
  if (bound == nullptr) {
    out->special = record->CopyText("");
    out->inclusive = true;
    return;
  }
  extension::IVersion* version = bound->GetVersion();
  out->major = version->GetMajor();
  out->minor = version->GetMinor();
  out->micro = version->GetMicro();
  out->special = RecordText(record, version->GetSpecial());
  out->inclusive = bound->IsInclusive();
}

// The host list entries whose range reads; a range with bad syntax raises (the manifest reader
// checks the running host's entry only).
void FillHostList(ExtensionRecord* record, IExtension* extension) {
  ZorbelExtensionData* data = &record->extensionData;
  IZKList* hosts = extension->GetHostList();
  if (hosts == nullptr) return;
  // Asked once for the whole list: when info lines are off, neither the id nor the entries' texts
  // are converted for the log.
  const bool reported = internal::Reports(kLogInfo);
  if (reported) {
    Report(kLogInfo, "Setting ExtensionDataHostList for extension ID = %s, Number of hosts = %d",
           Utf8(extension->GetId()).c_str(), hosts->Count());
  }
  // Room for every entry of the list, although some may be skipped below. Readers must go by
  // hostCount, not by the length of the manifest's list.
  data->hostList = record->KeepArray<ZorbelExtensionHostInfo>(hosts->Count());
  for (int32_t i = 0; i < hosts->Count(); ++i) {
    auto* entry = CheckedCast<IZKList>(hosts->ObjectAt(i));
    // An entry is a pair of title and version range. One of another shape is passed over and does
    // not fail the extension.
    if (entry == nullptr || entry->Count() < 2) continue;
    auto* name = kadrel::base::CheckedCast<IZKString>(entry->ObjectAt(0));
    auto* versionText = kadrel::base::CheckedCast<IZKString>(entry->ObjectAt(1));
    if (name == nullptr || versionText == nullptr) continue;
    if (reported) {
      Report(kLogInfo, "title = \"%s\"", name->UTF8String());
      Report(kLogInfo, "versionStr = \"%s\"", versionText->UTF8String());
    }
    // Null skips just this entry, but an exception raised here leaves the function and makes
    // BuildRecord drop the whole extension.
    extension::IVersionRange* range = extension::ParseVersionRange(versionText);
    if (range == nullptr) continue;
    // The count moves only after every check has passed, so the filled entries stay packed at the
    // front. With three entries of which the second is malformed, slots 0 and 1 are filled and the
    // count grows by 2.
    ZorbelExtensionHostInfo& host = data->hostList[data->hostCount++];
    host.title = RecordText(record, name);
    host.versionStr = RecordText(record, versionText);
    FillBound(record, &host.lower, range->GetLowerBound());
    FillBound(record, &host.upper, range->GetUpperBound());
  }
}

}  // namespace

// Hands each registry extension to the handler during its activation.
class ExtensionHandlerImpl::Visitor final : public extension::IExtensionRegistryVisitor {
 public:
  explicit Visitor(ExtensionHandlerImpl* handler) : m_handler(handler) {}
  // Answers true even when no record came out, so a Flash or dropped extension does not stop the
  // walk for the ones after it. The record is borrowed from AppServices, and the menu item is
  // added only after it has been handed over there.
  bool Visit(IExtension* extension) override {
    ExtensionRecord* record = m_handler->BuildRecord(extension);
    if (record != nullptr && extension->GetMenu() != nullptr) m_handler->AddMainMenuItem(record, extension);
    return true;
  }

 private:
  ExtensionHandlerImpl* m_handler;  // not retained: the handler outlives its activation
};

// Told by the registry of later changes. The handler clears the back reference when it goes.
class ExtensionHandlerImpl::Listener final : public extension::IExtensionRegistryListener {
 public:
  explicit Listener(ExtensionHandlerImpl* handler) : m_handler(handler) {}
  void ExtensionAdded(IExtension* extension) override {
    // After Detach the pointer is null, and a call that still arrives does nothing.
    if (m_handler != nullptr) m_handler->ExtensionAdded(extension);
  }
  void ExtensionRemoved(IExtension* extension) override {
    if (m_handler != nullptr) m_handler->ExtensionRemoved(extension);
  }
  void Detach() { m_handler = nullptr; }

 private:
  ExtensionHandlerImpl* m_handler;  // not retained
};

ExtensionHandlerImpl* ExtensionHandlerImpl::Create(const ZorbelHostData*) {
  return IZKType::AutoRelease(new ExtensionHandlerImpl());
}

// Covers a handler destroyed without Deactivate. After a Deactivate the listener reference is
// empty and this call does nothing.
ExtensionHandlerImpl::~ExtensionHandlerImpl() { DetachListener(); }

void ExtensionHandlerImpl::DetachListener() {
  if (m_listener) {
    // The back reference is cleared before the removal, so a call that comes in meanwhile, or a
    // listener someone else still holds, cannot reach this handler. The cast holds because
    // Activate stores nothing but a Listener in this member.
    static_cast<Listener*>(m_listener.Get())->Detach();
    if (m_registry) m_registry->RemoveListener(m_listener.Get());
  }
}

void ExtensionHandlerImpl::Activate(services::core::IServiceContext* context) {
  auto* appServices = services::core::GetServiceAs<IAppServices>(context);
  auto* callbacks = services::core::GetServiceAs<services::host::IApplicationCallbacks>(context);
  auto* registry = services::core::GetServiceAs<extension::IExtensionRegistry>(context);
  // The services are kept as members because listener calls use them long after Activate has
  // returned.
  m_appServices.ResetRetaining(appServices);
  m_callbacks.ResetRetaining(callbacks);
  m_registry.ResetRetaining(registry);

  kadrel::base::AutoReleasePoolScope pool;
  auto* visitor = IZKType::AutoRelease(new Visitor(this));
  // The walk comes before the listening. What it visits gets a record and perhaps a menu item,
  // whereas what the listener reports is also registered with the host at once.
  m_registry->Accept(visitor);
  m_listener.Reset(new Listener(this));
  m_registry->AddListener(m_listener.Get());
}

void ExtensionHandlerImpl::Deactivate(services::core::IServiceContext*) {
  // Has to come first: taking the listener off needs m_registry, and a listener still attached
  // would lead into services that the lines below let go.
  DetachListener();
  m_listener.Reset(nullptr);
  m_registry.Reset(nullptr);
  m_callbacks.Reset(nullptr);
  m_appServices.Reset(nullptr);
}

ExtensionRecord* ExtensionHandlerImpl::BuildRecord(IExtension* extension) {
  // Decided before anything is allocated or logged, so to the callers a Flash extension looks the
  // same as a failed one: null.
  if (EndsWithSwf(extension->GetMainPath())) return nullptr;
  // One pool for each extension, so the temporary objects of a long registry do not pile up until
  // the walk ends.
  kadrel::base::AutoReleasePoolScope pool;
  // The record owns every part as soon as it is made, so a failure part-way frees it all.
  auto record = std::make_unique<ExtensionRecord>();
  try {
    ZorbelExtensionData& data = record->extensionData;
    data.inPlayerType = ZorbelExtensionPlayerType_HTML;
    data.mainUTF8Path = RecordText(record.get(), extension->GetMainPath());
    data.iconPathNormal = RecordText(record.get(), extension->GetIcon(0));
    // The icon numbers do not follow the order of the fields: 1 is the disabled icon and 2 the
    // roll-over one.
    data.iconPathRollOver = RecordText(record.get(), extension->GetIcon(2));
    data.iconPathDisable = RecordText(record.get(), extension->GetIcon(1));
    data.iconPathDarkNormal = RecordText(record.get(), extension->GetIcon(3));
    data.iconPathDarkRollOver = RecordText(record.get(), extension->GetIcon(4));
    // Each text is made UTF-8 once: the record's strings copy the extension data's texts.
    SetRecordString(&record->windowTypeName, extension->GetType());
    data.windowType = WindowTypeBits(record->windowTypeName);
    // A manifest without AutoVisible shows the extension.
    kadrel::data::IZKBool* autoVisible = extension->GetAutoVisible();
    // The || binds tighter than the ?:, so this reads as (missing or true) ? 1 : 0.
    data.showWindowOnCreate = autoVisible == nullptr || autoVisible->Value() ? 1 : 0;
    data.defaultGeometry = Geometry(record.get(), extension->GetSize());
    data.minSize = Geometry(record.get(), extension->GetMinSize());
    data.maxSize = Geometry(record.get(), extension->GetMaxSize());
    data.menuName = RecordText(record.get(), extension->GetMenu());
    data.extensionId = RecordText(record.get(), extension->GetId());
    data.bundleId = RecordText(record.get(), extension->GetExtensionBundleId());
    data.closeType = 0;
    if (extension::IVersion* version = extension->GetVersion(); version != nullptr) {
      // Made of the three numbers alone: 1, 2 and 3 give "1.2.3", and the special part is left
      // out. The local string ends with this block, hence the CopyText below.
      std::string text = std::to_string(version->GetMajor()) + "." + std::to_string(version->GetMinor()) + "." +
                         std::to_string(version->GetMicro());
      data.version = record->Keep(ZorbelExtensionVersion{version->GetMajor(), version->GetMinor(), version->GetMicro(),
                                                         record->CopyText(text.c_str())});
    }
    data.basePath = RecordText(record.get(), extension->GetBasePath());
    FillHostList(record.get(), extension);
    kadrel::data::IZKBool* hideOnClose = extension->GetHideOnClose();
    // The opposite default to AutoVisible: a missing value counts as 0 here.
    data.hideOnClose = hideOnClose != nullptr && hideOnClose->Value() ? 1 : 0;

    record->isSigned = true;
    record->isSignedByVendor = true;
    record->extensionId = data.extensionId;
    // An extension without a menu label is shown under its id.
    record->displayName = extension->GetMenu() != nullptr ? data.menuName : data.extensionId;
    record->trust = "Trusted";
    record->basePath = data.basePath;
    SetRecordString(&record->scriptPath, extension->GetScriptPath());
    SetRecordString(&record->scriptEngineId, extension->GetScriptEngineId());
    // Retained by the record: the registry may let its extensions go before AppServices frees
    // the records during teardown.
    record->SetEngineParameters(extension->GetEngineCommandLineParameters());
    record->SetRequiredRuntimeList(extension->GetRequiredRuntimeList());
    SetRecordString(&record->defaultExtensionData, extension->GetExtensionData(0));
    SetRecordString(&record->hostExtensionData, extension->GetExtensionData(1));
  } catch (...) {
    const IZKString* manifest = m_registry ? m_registry->GetManifestPath(extension->GetId()) : nullptr;
    try {
      // Rethrown inside the handler so that both kinds of failure share the manifest lookup above
      // and differ only in where the message comes from.
      throw;
    } catch (const kadrel::base::IZKException& failure) {
      Report(kLogError, "Dropped extension '%@' of the manifest %@: %@", extension->GetId(), manifest,
             failure.Message());
    } catch (...) {
      Report(kLogError, "Dropped extension '%@' of the manifest %@: %s", extension->GetId(), manifest,
             "Unknown Exception occured");
    }
    // The partly filled record is destroyed on the way out. Null also keeps the callers from
    // adding a menu item or registering with the host.
    return nullptr;
  }
  // Read out first, because release() leaves the unique_ptr empty. From the next line on
  // AppServices is the owner and this pointer is only borrowed.
  ExtensionRecord* kept = record.get();
  m_appServices->AppendRecord(record.release());
  return kept;
}

void ExtensionHandlerImpl::AddMainMenuItem(ExtensionRecord* record, IExtension* extension) {
  // Raised before use, so the first item is "1". Deactivate does not reset it, and a second
  // activation would go on from the last number.
  ++m_menuCounter;
  std::string menuId = std::to_string(m_menuCounter);
  // Called for an extension with a menu, whose name the record's display name is.
  const ExtensionMenuEntry& entry = record->AddMenuEntry(Utf8(extension->GetMenuPlacement()), menuId.c_str(),
                                                         record->displayName.c_str(), record->extensionId.c_str());
  m_appServices->AddMenuList(entry.menuPosition.c_str());
}

void ExtensionHandlerImpl::ExtensionAdded(IExtension* extension) {
  ExtensionRecord* record = BuildRecord(extension);
  if (record == nullptr) return;
  // On a refusal the lambda logs first and the record is then removed and destroyed, so `record`
  // must not be used after this call. Capturing by reference is fine, as the lambda runs within
  // it.
  RegisterWithHost(m_callbacks.Get(), m_appServices.Get(), record, OnRefusal::kDropRecord, [&] {
    Report(kLogError, "Registering of extension '%@' failed. Cleaning up state!", extension->GetId());
  });
}

void ExtensionHandlerImpl::ExtensionRemoved(IExtension* extension) {
  std::string id = Utf8(extension->GetId());
  ExtensionRecord* record = m_appServices->FindRecordById(id.c_str());
  // Flash, dropped and refused extensions have no record here, so there is nothing to take back
  // from the host.
  if (record == nullptr) return;
  // The host is told while the record still exists, because the id text passed here belongs to it.
  m_callbacks->UnregisterExtension(record->extensionId.c_str());
  // The index is looked up after the callback, so a change of the list during it cannot leave a
  // stale position.
  m_appServices->RemoveRecordAt(m_appServices->IndexOfRecordById(id.c_str()));
}

}  // namespace quaxo::zorbel::application
