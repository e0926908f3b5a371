/*
 * Answers questions about the host and the installed extensions, one command class for each kind
 * of question. Create goes through BuildCommand, so Init has checked the arguments and obtained
 * services before the caller holds the command. Execute then asks the services and stores the
 * answers in members, which the getters return or convert. Extension works differently: it wraps a
 * host record and reads it on each call. Some failures are raised through CheckOrThrow and others
 * come back as Execute's return code, so a caller has to handle both.
 */
#include "Commands/HostInfoCommands.h"

#include "Extension/IExtension.h"
#include "Extension/IExtensionRegistry.h"
#include "Extension/MessagesFilePath.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Internal/ZorbelException.h"
#include "Services/Core/NoSuchServiceException.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Host/SystemPathNames.h"
#include "Services/InfoDumper/IInfoDumper.h"
#include "Services/Zorbel/ILocalizationService.h"
#include "Services/Zorbel/IPreferencesService.h"
#include "Utility/Paths.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/Map.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/Set.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/system/WinEnvironment.h"

namespace quaxo::commands {
namespace {

using internal::CheckOrThrow;
using kadrel::IZKType;
using kadrel::data::StringFromUTF8;

constexpr ZorbelErrorCode kInvalid = ZorbelErrorCode_invalidParam;

// Gives null instead of zero for a missing geometry, so "not stated" stays distinct from a real
// size. For a geometry of 300 by 200, width true gives 300 and width false gives 200.
kadrel::data::IZKNumber* Dimension(const ZorbelWindowGeometry* geometry, bool width) {
  if (geometry == nullptr) return nullptr;
  return kadrel::data::Int::FromInt32(width ? geometry->width : geometry->height);
}

// The five capability names, in the order of ZorbelHostCapabilities.
struct Capability {
  const char* name;
  // A pointer to member, so that one table row can read its flag from whichever capabilities
  // structure it is applied to.
  bool ZorbelHostCapabilities::*flag;
};
// The row order is also the order of the elements in GetResultXML. GetResult has arrays sized for
// exactly five rows, so adding a row means enlarging those as well.
constexpr Capability kCapabilities[] = {
    {"EXTENDED_PANEL_MENU", &ZorbelHostCapabilities::EXTENDED_PANEL_MENU},
    {"EXTENDED_PANEL_ICONS", &ZorbelHostCapabilities::EXTENDED_PANEL_ICONS},
    {"DELEGATE_FRAX_ENGINE", &ZorbelHostCapabilities::DELEGATE_FRAX_ENGINE},
    {"SUPPORT_HTML_EXTENSIONS", &ZorbelHostCapabilities::SUPPORT_HTML_EXTENSIONS},
    {"DISABLE_BLINKO_EXTENSIONS", &ZorbelHostCapabilities::DISABLE_BLINKO_EXTENSIONS},
};

}  // namespace

// Host environment.

CmdGetHostEnvironmentImpl* CmdGetHostEnvironmentImpl::Create(IServiceContext* context, const IZKString* extensionId) {
  return BuildCommand<CmdGetHostEnvironmentImpl>(context, extensionId);
}

void CmdGetHostEnvironmentImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "inExtensionID not set");
  m_environment = LookUpService<services::host::IEnvironment>(context);
  m_appServices = LookUpService<IAppServices>(context);
  m_preferences = LookUpService<services::zorbel::IPreferencesService>(context);
}

ZorbelErrorCode CmdGetHostEnvironmentImpl::Execute() {
  // Called only for its exception; the record is not used. Being first, it leaves the stored
  // answers untouched when the id is unknown.
  FindRecordOrThrow(m_appServices.Get(), m_extensionId.Get());
  // The texts are copied, so the getters keep giving the values of this moment even if the
  // environment's change later.
  m_buildVersion = CopyText(m_environment->GetBuildVersion());
  m_fraxVersion = CopyText(m_environment->GetFraxVersion());
  m_appName = CopyText(m_environment->GetAppName());
  m_appId = CopyText(m_environment->GetAppId());
  m_appVersion = CopyText(m_environment->GetAppVersion());
  m_locale = CopyText(m_environment->GetLocale());
  m_uiLocale = CopyText(m_environment->GetUILocale());
  // Boolean objects instead of plain bools: a null pointer marks "Execute has not got this far",
  // which IsOffline tests.
  m_appOnline = kadrel::data::Bool::FromBool(m_appServices->IsOnline());
  m_adminOnline = kadrel::data::Bool::FromBool(m_preferences->IsAdminOnline());
  m_userOnline = kadrel::data::Bool::FromBool(m_preferences->IsUserOnline());
  // The pointer is stored without copying the structure, unlike the texts above.
  m_skin = m_appServices->GetSkinInfo(true);
  // By now the texts and online flags are already set, so after this exception they can be read
  // although the command failed. The fonts have not been assigned yet.
  CheckOrThrow(m_skin != nullptr, ZorbelErrorCode_internalError, "no valid skin info found");
  m_skinValid = ::IsSkinInfoValid(m_skin);
  // A skin without a font family gives an empty text, which keeps it apart from the null that the
  // getter returns before Execute.
  m_baseFontFamily = CopyText(m_skin->baseFontFamily == nullptr ? kadrel::data::EmptyString()
                                                                : StringFromUTF8(m_skin->baseFontFamily));
  // The size is handed out as decimal text: 12 becomes "12".
  m_baseFontSize = CopyText(kadrel::data::StringWithFormat("%d", m_skin->baseFontSize));
  return ZorbelErrorCode_success;
}

// One false flag is enough: with application and administrator online but the user offline, the
// product is false and the result true. The check comes first because the flags are null pointers
// until Execute sets them.
bool CmdGetHostEnvironmentImpl::IsOffline() const {
  CheckOrThrow(m_appOnline != nullptr && m_adminOnline != nullptr && m_userOnline != nullptr, kInvalid,
               "invalid parameters");
  return !(m_appOnline->Value() && m_adminOnline->Value() && m_userOnline->Value());
}

// Extension list.

Extension* Extension::New(const ExtensionRecord* record) { return IZKType::AutoRelease(new Extension(record)); }

const IZKString* Extension::GetId() const { return StringFromUTF8(m_record->extensionId.c_str()); }
const IZKString* Extension::GetName() const { return StringFromUTF8(m_record->displayName.c_str()); }
// The main path is a plain C string that may be null, hence the test; the texts read through
// c_str() in the neighbouring getters cannot be null.
const IZKString* Extension::GetMainPath() const {
  const char* path = m_record->extensionData.mainUTF8Path;
  return path == nullptr ? kadrel::data::EmptyString() : StringFromUTF8(path);
}
const IZKString* Extension::GetBasePath() const { return StringFromUTF8(m_record->basePath.c_str()); }
const IZKString* Extension::GetWindowType() const { return StringFromUTF8(m_record->windowTypeName.c_str()); }
// The three pairs of size getters differ only in the geometry they read: default, minimum or
// maximum. Each may be missing independently of the others.
kadrel::data::IZKNumber* Extension::GetWidth() const {
  return Dimension(m_record->extensionData.defaultGeometry, true);
}
kadrel::data::IZKNumber* Extension::GetHeight() const {
  return Dimension(m_record->extensionData.defaultGeometry, false);
}
kadrel::data::IZKNumber* Extension::GetMinWidth() const { return Dimension(m_record->extensionData.minSize, true); }
kadrel::data::IZKNumber* Extension::GetMinHeight() const { return Dimension(m_record->extensionData.minSize, false); }
kadrel::data::IZKNumber* Extension::GetMaxWidth() const { return Dimension(m_record->extensionData.maxSize, true); }
kadrel::data::IZKNumber* Extension::GetMaxHeight() const { return Dimension(m_record->extensionData.maxSize, false); }
const IZKString* Extension::GetDefaultExtensionDataXML() const {
  return StringFromUTF8(m_record->defaultExtensionData.c_str());
}
// Despite the different name, this is the record's hostExtensionData field.
const IZKString* Extension::GetSpecialExtensionDataXML() const {
  return StringFromUTF8(m_record->hostExtensionData.c_str());
}
kadrel::data::IZKList* Extension::GetRequiredRuntimeList() const { return m_record->requiredRuntimeList.Get(); }
// Only the value 1 counts as visible; any other value, not just 0, gives false.
bool Extension::IsAutoVisible() const { return m_record->extensionData.showWindowOnCreate == 1; }
bool Extension::IsPluginExtension() const { return m_record->isPluginPanel; }

CmdGetExtensionsImpl* CmdGetExtensionsImpl::Create(IServiceContext* context, const kadrel::data::IZKSet* extensionIds) {
  return BuildCommand<CmdGetExtensionsImpl>(context, extensionIds);
}

// A null set leaves m_extensionIds empty for Init to reject. The list is created here already, so
// GetResult returns an empty list, not null, before Execute.
CmdGetExtensionsImpl::CmdGetExtensionsImpl(const kadrel::data::IZKSet* extensionIds) {
  // Cloned so that changes the caller makes to its set after Create do not alter the filter.
  if (extensionIds != nullptr) m_extensionIds.Reset(static_cast<const kadrel::data::IZKSet*>(extensionIds->Clone()));
  kadrel::data::MutableList::Create(m_result.Out());
}

void CmdGetExtensionsImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "CmdGetExtensions: Context not set");
  // Null and empty mean different things: a null set is refused here, an empty one later selects
  // every record.
  CheckOrThrow(m_extensionIds.Get() != nullptr, kInvalid, "CmdGetExtensions: ExtensionIDSet not set");
  m_appServices = LookUpService<IAppServices>(context);
  m_environment = LookUpService<services::host::IEnvironment>(context);
}

ZorbelErrorCode CmdGetExtensionsImpl::Execute() {
  m_appId = CopyText(m_environment->GetAppId());
  // With four records, an empty set lists all four. A set of two ids of which one is installed
  // lists one; the unknown id is passed over without an error.
  bool all = m_extensionIds->Count() == 0;
  int32_t count = m_appServices->GetRecordCount();
  for (int32_t index = 0; index < count; ++index) {
    ExtensionRecord* record = m_appServices->GetRecordAt(index);
    // A position may hold no record, so the result can be shorter than the record count even when
    // everything was asked for.
    if (record == nullptr) continue;
    // The wrapper is made before the filter because its GetId supplies the string object that
    // Member looks up. A wrapper that is not added is released with the autorelease pool.
    Extension* extension = Extension::New(record);
    // Add takes a count and the address of the first element. The separate variable is needed
    // because the address of an Extension pointer does not convert to the address of an IZKType
    // pointer.
    IZKType* item = extension;
    if (all || m_extensionIds->Member(extension->GetId()) != nullptr) m_result->Add(1, &item);
  }
  return ZorbelErrorCode_success;
}

// Host capabilities.

CmdGetHostCapabilitiesImpl* CmdGetHostCapabilitiesImpl::Create(IServiceContext* context, const IZKString* extensionId) {
  return BuildCommand<CmdGetHostCapabilitiesImpl>(context, extensionId);
}

void CmdGetHostCapabilitiesImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "inExtensionID not set");
  // Retained because Execute needs the context again to look up the callbacks.
  m_context.Reset(IZKType::Retain(context));
  // The environment is only tested for, not kept. A missing registration is turned into null and
  // so into an internal error; other exceptions, such as ZKBadCast, pass through unchanged.
  services::host::IEnvironment* environment = nullptr;
  try {
    environment = services::core::GetServiceAs<services::host::IEnvironment>(context);
  } catch (const services::core::NoSuchServiceException&) {
  }
  CheckOrThrow(environment != nullptr, ZorbelErrorCode_internalError, "cannot get environment service");
}

ZorbelErrorCode CmdGetHostCapabilitiesImpl::Execute() {
  // Looked up at each Execute, not in Init, so a command can be built before the callbacks are
  // registered. The pointer is used only within this call and is therefore not retained.
  auto* callbacks = services::core::GetServiceAs<services::host::IApplicationCallbacks>(m_context.Get());
  CheckOrThrow(callbacks != nullptr, ZorbelErrorCode_internalError, "appCallbacks is NULL");
  // The host writes straight into m_capabilities, and its code is returned unchanged, so success
  // is not certain here.
  return callbacks->GetHostCapabilities(&m_capabilities);
}

const IZKString* CmdGetHostCapabilitiesImpl::GetResultXML() const {
  kadrel::data::MutableString* xml = kadrel::data::MutableString::New(0);
  xml->AppendString(KADREL_LITERAL("<capabilities>"));
  // The names are constants without characters that XML would need escaped. In the flag expression
  // the dot binds tighter than the member-pointer operator, so capability.flag is taken first and
  // then applied to m_capabilities.
  for (const Capability& capability : kCapabilities)
    xml->AppendString(kadrel::data::StringWithFormat("<capability name=\"%s\" value=\"%s\"/>", capability.name,
                                                     m_capabilities.*capability.flag ? "true" : "false"));
  xml->AppendString(KADREL_LITERAL("</capabilities>"));
  return xml;
}

kadrel::data::IZKMap* CmdGetHostCapabilitiesImpl::GetResult() const {
  // Names go to even positions and flags to odd ones. The third row, DELEGATE_FRAX_ENGINE, fills
  // positions 4 and 5 and becomes entry 2 of both arrays below.
  IZKType* pairs[10];
  int32_t count = 0;
  for (const Capability& capability : kCapabilities) {
    pairs[count++] = StringFromUTF8(capability.name);
    pairs[count++] = kadrel::data::Bool::FromBool(m_capabilities.*capability.flag);
  }
  // The map wants keys and values in two parallel arrays, so the same index must refer to the same
  // capability in both.
  IZKType* keys[5] = {pairs[0], pairs[2], pairs[4], pairs[6], pairs[8]};
  IZKType* values[5] = {pairs[1], pairs[3], pairs[5], pairs[7], pairs[9]};
  return kadrel::data::Map::NewWithArrays(keys, values, 5);
}

// Network preferences.

CmdGetNetworkPreferencesImpl* CmdGetNetworkPreferencesImpl::Create(IServiceContext* context,
                                                                   const IZKString* extensionId) {
  return BuildCommand<CmdGetNetworkPreferencesImpl>(context, extensionId);
}

void CmdGetNetworkPreferencesImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "extensionId not set");
  m_appServices = LookUpService<IAppServices>(context);
  m_preferences = LookUpService<services::zorbel::IPreferencesService>(context);
}

// The extension id was only checked for being present; it is not looked up, so an id without a
// record still gets an answer.
ZorbelErrorCode CmdGetNetworkPreferencesImpl::Execute() {
  m_appOnline = m_appServices->IsOnline();
  m_adminOnline = m_preferences->IsAdminOnline();
  m_userOnline = m_preferences->IsUserOnline();
  return ZorbelErrorCode_success;
}

// System path.

CmdGetSystemPathImpl* CmdGetSystemPathImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                   const IZKString* kind) {
  return BuildCommand<CmdGetSystemPathImpl>(context, extensionId, kind);
}

void CmdGetSystemPathImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "extensionId not set");
  // Only presence is checked here; an unknown kind is found out in Execute.
  CheckOrThrow(HasText(m_kind.Get()), kInvalid, "type not set");
  m_environment = LookUpService<services::host::IEnvironment>(context);
  m_appServices = LookUpService<IAppServices>(context);
}

ZorbelErrorCode CmdGetSystemPathImpl::Execute() {
  const IZKString* kind = m_kind.Get();
  const IZKString* path = nullptr;
  // The number passed to GetSystemPath belongs to the name tested just before it: 3 for user data,
  // 2 for my documents, 0 for common files. These pairs must stay together.
  if (kind->Equals(services::host::UserDataPathName())) {
    path = m_environment->GetSystemPath(3);
  } else if (kind->Equals(services::host::MyDocumentsPathName())) {
    path = m_environment->GetSystemPath(2);
  } else if (kind->Equals(services::host::ApplicationPathName())) {
    // Uses the plain lookup, not FindRecordOrThrow: an unknown extension gives an empty path and
    // so a successful result, not an exception.
    ExtensionRecord* record = m_appServices->FindRecordById(m_extensionId->UTF8String());
    path = record == nullptr ? kadrel::data::EmptyString() : StringFromUTF8(record->basePath.c_str());
  } else if (kind->Equals(services::host::HostApplicationPathName())) {
    path = kadrel::system::WinEnvironment::Instance()->ModuleFileName();
  } else if (kind->Equals(services::host::CommonFilesPathName())) {
    path = m_environment->GetSystemPath(0);
  } else {
    // Raised before m_result is assigned, so the result of an earlier run is not replaced.
    internal::ThrowZorbelException(kInvalid, "GetSystemPath: Unknown path type <%@>", kind);
  }
  // An empty path has no segments to append: the URL is the bare scheme.
  m_result = CopyText(kadrel::data::IsEmpty(path) ? KADREL_LITERAL("file://") : utility::ChangePathToURL(path));
  return ZorbelErrorCode_success;
}

// Localised values.

CmdGetLocalizedValuesImpl* CmdGetLocalizedValuesImpl::Create(IServiceContext* context, const IZKString* extensionId) {
  return BuildCommand<CmdGetLocalizedValuesImpl>(context, extensionId);
}

void CmdGetLocalizedValuesImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "CmdGetLocalizedValues: Context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "CmdGetLocalizedValues: extensionID not set");
  m_environment = LookUpService<services::host::IEnvironment>(context);
  m_registry = LookUpService<extension::IExtensionRegistry>(context);
  m_localization = LookUpService<services::zorbel::ILocalizationService>(context);
}

// The registry is asked here, not the host records, and a missing extension is a return code, not
// an exception. The result then stays as it was.
ZorbelErrorCode CmdGetLocalizedValuesImpl::Execute() {
  extension::IExtension* found = m_registry->GetExtension(m_extensionId.Get());
  if (found == nullptr) return ZorbelErrorCode_extensionNotFound;
  // The file depends on the extension's own folder and on the user-interface locale, not on the
  // value of GetLocale.
  const IZKString* file = extension::GetMessagesFilePath(found->GetBasePath(), m_environment->GetUILocale());
  // The clone separates the result from the localization service's map, so later changes to either
  // do not reach the other.
  m_result.Reset(static_cast<kadrel::data::IZKMap*>(m_localization->GetLocalizedMap(file)->Clone()));
  return ZorbelErrorCode_success;
}

// Installation dump.

CmdDumpInstallationInfoImpl* CmdDumpInstallationInfoImpl::Create(IServiceContext* context) {
  return BuildCommand<CmdDumpInstallationInfoImpl>(context);
}

// Starts with an empty text so that GetResult has something to return before Execute.
CmdDumpInstallationInfoImpl::CmdDumpInstallationInfoImpl() : m_result(CopyText(kadrel::data::EmptyString())) {}

void CmdDumpInstallationInfoImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  m_dumper = LookUpService<services::infodumper::IInfoDumper>(context);
}

// Dump writes the path into a mutable string, which is then copied into an immutable one. The copy
// is made whatever the code says, so the caller must check the code before relying on the path.
ZorbelErrorCode CmdDumpInstallationInfoImpl::Execute() {
  kadrel::data::MutableString* path = kadrel::data::MutableString::New(0);
  ZorbelErrorCode code = m_dumper->Dump(path);
  m_result = CopyText(path);
  return code;
}

}  // namespace quaxo::commands
