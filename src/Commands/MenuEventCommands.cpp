/*
 * Carries out changes that reach both the host application and the stored extension records:
 * menus, events, loading, and the loaded and signed marks. Each command is made by its Create,
 * while Init checks what it needs and looks up services for Execute to use. The state that
 * outlives a command is in the ExtensionRecord, whose menu tree and script flags later commands
 * find as they were left here. Where the host can refuse a change, the record is updated after the
 * host has agreed. An unload takes the include path away, then gives up the engine, then resets
 * the record, and sends its event last.
 */
#include "Commands/MenuEventCommands.h"

#include <memory>
#include <string_view>

#include "Commands/CommandException.h"
#include "Event/EventScope.h"
#include "Event/IEventManager.h"
#include "Internal/ErrorCodeName.h"
#include "Internal/ExtensionRecord.h"
#include "Internal/IAppServices.h"
#include "Internal/RecordHelpers.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Host/IApplicationCallbacks.h"
#include "Services/Host/IEnvironment.h"
#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "Utility/XmlEscape.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/Path.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::commands {
namespace {

using internal::CheckOrThrow;
using kadrel::IZKType;
using kadrel::data::StringFromUTF8;
using services::extensioncalls::commands::ThrowCommandException;

constexpr ZorbelErrorCode kInvalid = ZorbelErrorCode_invalidParam;
// First argument of ThrowCommandException, given along with the more exact ZorbelErrorCode; the
// menu and load commands share it.
constexpr int32_t kCommandFailure = 2;

// Frees a menu list on every path unless it was handed on.
struct MenuTreeDeleter {
  // FreeMenuTree takes the address of a pointer, so it gets that of the local parameter.
  // unique_ptr does not call this for an empty holder, so a cleared menu needs no special case.
  void operator()(ZorbelMenuItem* tree) const { FreeMenuTree(&tree); }
};
using MenuTreeHolder = std::unique_ptr<ZorbelMenuItem, MenuTreeDeleter>;

// Calls into xml at once, so xml must not be null; Init has refused null before Execute gets here.
bool IsClearingMenu(const IZKString* xml) {
  return xml->Equals(kadrel::data::EmptyString()) || xml->Equals(KADREL_LITERAL("null"));
}

// A null value stays null instead of becoming empty text. BuildMenu depends on this: a null label
// drops the node, and a null id makes it generate one. The pointer belongs to the attribute's
// string and is not to be freed.
const char* TextOfAttribute(xml::IXPathNode* node, const IZKString* name) {
  const IZKString* value = node->GetAttributeValue(name);
  return value == nullptr ? nullptr : value->UTF8String();
}

}  // namespace

// Flyout menu.

CmdSetPanelMenuImpl* CmdSetPanelMenuImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                 const IZKString* xml) {
  return BuildCommand<CmdSetPanelMenuImpl>(context, extensionId, xml);
}

// Only a null xml is refused. Empty text must pass, because it is one of the two ways to ask for
// the menu to be cleared.
void CmdSetPanelMenuImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "extensionId not set");
  CheckOrThrow(m_xml.Get() != nullptr, kInvalid, "xml not set");
  m_appServices = LookUpService<IAppServices>(context);
  m_callbacks = LookUpService<services::host::IApplicationCallbacks>(context);
}

// The new tree stays in the local holder until the host has accepted it. If ReadMenu or the host's
// refusal throws, the holder frees the new tree and the record still owns its old one.
ZorbelErrorCode CmdSetPanelMenuImpl::Execute() {
  ExtensionRecord* record = FindRecordOrThrow(m_appServices.Get(), m_extensionId.Get());
  // For a clearing text the holder stays empty, so the host receives a null menu and the record
  // ends up with null too.
  MenuTreeHolder menu(IsClearingMenu(m_xml.Get()) ? nullptr : ReadMenu(m_extensionId.Get(), m_xml.Get()));
  ZorbelErrorCode code = m_callbacks->SetMenu(record->extensionId.c_str(), nullptr, menu.get());
  if (code != ZorbelErrorCode_success)
    ThrowCommandException(kCommandFailure, code, "SetPanelMenu: IApplicationCallbacks::SetMenu() failed.");
  // The old tree is freed only now, since a refusal above must leave it usable. It has to go
  // before the assignment, which overwrites the record's only pointer to it here. release() then
  // makes the record the owner, so the holder does not free the tree on return.
  FreeMenuTree(&record->flyoutMenu);
  record->flyoutMenu = menu.release();
  return ZorbelErrorCode_success;
}

// Evaluates the path from the document root and builds the tree from the nodes it finds. The node
// count is checked, not the labels: a Menu with one MenuItem that has no Label passes the check
// and gives a null tree.
ZorbelMenuItem* CmdSetPanelMenuImpl::ReadMenu(const IZKString* extensionId, const IZKString* xml) {
  xml::IXPathResult* items = xml::XPathEvaluator::New(xml->UTF8String())->Evaluate(KADREL_LITERAL("/Menu/MenuItem"));
  // The nodes are asked for only when the result is valid, so text that cannot be evaluated ends
  // in the same error as a document without items.
  kadrel::data::IZKList* nodes = items->IsValid() ? items->GetNodes() : nullptr;
  CheckOrThrow(nodes != nullptr && nodes->Count() > 0, kInvalid, "Invalid MenuItem(s)");
  // One counter goes by reference through the whole recursion, so numbering does not start again
  // at 1 in a submenu.
  int32_t counter = 1;
  return BuildMenu(extensionId, nodes, counter);
}

// Builds one level as a list linked through next and calls itself for the children of an item.
// Generated ids come from the counter, which moves on for each node, even one with its own Id.
// With extension id "ext" and three childless nodes without Id, the second lacking a Label, the
// items get "ext_MenuID_1" and "ext_MenuID_3".
ZorbelMenuItem* CmdSetPanelMenuImpl::BuildMenu(const IZKString* extensionId, kadrel::data::IZKList* nodes,
                                               int32_t& counter) {
  // Owns the first item and, through next and submenu, what hangs from it. If a later node throws,
  // the part of the level built so far is freed; last only marks the tail and owns nothing.
  MenuTreeHolder level;
  ZorbelMenuItem* last = nullptr;
  int32_t count = nodes->Count();
  for (int32_t index = 0; index < count; ++index) {
    auto* node = kadrel::base::CheckedCast<xml::IXPathNode>(nodes->ObjectAt(index));
    const char* label = TextOfAttribute(node, KADREL_LITERAL("Label"));
    // A node without a Label is left out together with its children, because the submenu is read
    // inside this branch.
    if (label != nullptr) {
      const char* menuId = TextOfAttribute(node, KADREL_LITERAL("Id"));
      if (menuId == nullptr)
        menuId = kadrel::data::StringWithFormat("%s%s%d", extensionId->UTF8String(), "_MenuID_", counter)->UTF8String();
      auto* item = NewMenuItem(menuId, label, nullptr);
      // Linked at once, so that a failure below frees it with the level.
      if (last == nullptr) {
        level.reset(item);
      } else {
        last->next = item;
      }
      last = item;
      item->enabled = true;
      const char* enabled = TextOfAttribute(node, KADREL_LITERAL("Enabled"));
      // Items start enabled and only the exact text "false" turns that off; "False" or "0" leave
      // the item enabled.
      if (enabled != nullptr && std::string_view(enabled) == "false") item->enabled = false;
      const char* checked = TextOfAttribute(node, KADREL_LITERAL("Checked"));
      // Only the exact text "true" sets the mark. Anything else leaves the value that NewMenuItem
      // gave.
      if (checked != nullptr && std::string_view(checked) == "true") item->checked = true;
      // The relative path selects direct children only. Deeper items are picked up when the
      // recursion reaches their own parent, so none is added twice.
      xml::IXPathResult* children = node->Evaluate(KADREL_LITERAL("./MenuItem"));
      kadrel::data::IZKList* childNodes = children->GetNodes();
      // The nested call returns a tree that it no longer owns, and the item takes it over. As the
      // item is already linked into level, a later failure frees the submenu too.
      if (childNodes != nullptr && childNodes->Count() > 0) item->submenu = BuildMenu(extensionId, childNodes, counter);
    }
    // An item takes its number before its submenu is numbered, and a node without a label
    // uses one up too.
    ++counter;
  }
  return level.release();
}

// One menu item.

CmdUpdatePanelMenuItemImpl* CmdUpdatePanelMenuItemImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                               const IZKString* label, kadrel::data::IZKBool* enable,
                                                               kadrel::data::IZKBool* check) {
  return BuildCommand<CmdUpdatePanelMenuItemImpl>(context, extensionId, label, enable, check);
}

// The texts are copied, while the two flag objects are shared and retained. Missing arguments are
// not judged here but in Init.
CmdUpdatePanelMenuItemImpl::CmdUpdatePanelMenuItemImpl(const IZKString* extensionId, const IZKString* label,
                                                       kadrel::data::IZKBool* enable, kadrel::data::IZKBool* check)
    : m_extensionId(CopyText(extensionId)),
      m_label(CopyText(label)),
      m_enable(IZKType::Retain(enable)),
      m_check(IZKType::Retain(check)) {}

// Both flags are required, as the host call sets both states at once. A caller that wants to
// change only the check mark must also pass the enabled state to keep.
void CmdUpdatePanelMenuItemImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "extensionId not set");
  CheckOrThrow(HasText(m_label.Get()), kInvalid, "menuItemLabel not set");
  CheckOrThrow(m_enable.Get() != nullptr, kInvalid, "enable not set");
  CheckOrThrow(m_check.Get() != nullptr, kInvalid, "check not set");
  m_appServices = LookUpService<IAppServices>(context);
  m_callbacks = LookUpService<services::host::IApplicationCallbacks>(context);
}

// The record itself is not needed; the lookup is there to throw for an unknown extension before
// the host is asked. Unlike SetPanelMenu, a refusal by the host is returned as a code and not
// thrown.
ZorbelErrorCode CmdUpdatePanelMenuItemImpl::Execute() {
  FindRecordOrThrow(m_appServices.Get(), m_extensionId.Get());
  return m_callbacks->UpdateMenuItem(m_extensionId->UTF8String(), m_label->UTF8String(), m_enable->Value(),
                                     m_check->Value());
}

// Application event.

CmdDispatchEventImpl* CmdDispatchEventImpl::Create(IServiceContext* context, const IZKString* type,
                                                   const IZKString* scope, const IZKString* appId,
                                                   const IZKString* extensionId, const IZKString* data) {
  return BuildCommand<CmdDispatchEventImpl>(context, type, scope, appId, extensionId, data);
}

// The data text is not checked, because an event may go without any; the other four texts must be
// present and not empty.
void CmdDispatchEventImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  CheckOrThrow(HasText(m_type.Get()), kInvalid, "CmdDispatchEventImpl, type not specified");
  CheckOrThrow(HasText(m_scope.Get()), kInvalid, "CmdDispatchEventImpl, scope not specified");
  CheckOrThrow(HasText(m_appId.Get()), kInvalid, "CmdDispatchEventImpl, appID not specified");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "CmdDispatchEventImpl, extensionID not specified");
  m_eventManager = LookUpService<event::IEventManager>(context);
}

// Turns the scope name into its number, then fills an event that only borrows the command's own
// text copies. The pointers hold as long as this command does, so a receiver that wants the texts
// for longer must copy them.
ZorbelErrorCode CmdDispatchEventImpl::Execute() {
  int32_t scope = 0;
  try {
    scope = event::EventScopeFromName(m_scope->UTF8String());
  } catch (const event::EventScopeException&) {
    // Replaces the scope exception by the error that callers of commands expect. It has to leave
    // the method, or the event would go out with the initial scope 0.
    internal::ThrowZorbelException(kInvalid, "Passed in event scope is unknown.");
  }
  ZorbelEvent event{};
  // The event's fields are plain char pointers, so const is cast away here and below; the texts
  // are still the command's and must not be written to.
  event.type = const_cast<char*>(m_type->UTF8String());
  event.scope = scope;
  event.appId = const_cast<char*>(m_appId->UTF8String());
  event.extensionId = const_cast<char*>(m_extensionId->UTF8String());
  event.data = const_cast<char*>(Utf8OrNull(m_data.Get()));
  m_eventManager->DispatchEvent(&event);
  return ZorbelErrorCode_success;
}

// Opening another extension.

CmdLoadExtensionImpl* CmdLoadExtensionImpl::Create(IServiceContext* context, const IZKString* extensionId,
                                                   const IZKString* extensionToLoad, const IZKString* startParameters) {
  return BuildCommand<CmdLoadExtensionImpl>(context, extensionId, extensionToLoad, startParameters);
}

void CmdLoadExtensionImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "CmdLoadExtension: Context not set");
  CheckOrThrow(HasText(m_extensionId.Get()), kInvalid, "CmdLoadExtension: extensionID not set");
  CheckOrThrow(HasText(m_extensionToLoad.Get()), kInvalid, "CmdLoadExtension: Extension to load not set");
  m_appServices = LookUpService<IAppServices>(context);
  m_htmlService = LookUpService<services::ui::html::IHtmlService>(context);
}

// The checks run from the asking extension to the target: it must be known, must differ from the
// target, and the target must be known and of the HTML type. The later steps rely on this order,
// as target is used without a further null check.
ZorbelErrorCode CmdLoadExtensionImpl::Execute() {
  CheckOrThrow(m_appServices->FindRecordById(m_extensionId->UTF8String()) != nullptr, ZorbelErrorCode_extensionNotFound,
               "Extension not found: %s", m_extensionId->UTF8String());
  // Compared by id before the target is looked up, so an extension that names itself gets this
  // message whatever its type is.
  if (m_extensionId->Equals(m_extensionToLoad.Get()))
    ThrowCommandException(kCommandFailure, kInvalid,
                          "LoadExtension: Extension is trying to load itself a second time.");
  ExtensionRecord* target = m_appServices->FindRecordById(m_extensionToLoad->UTF8String());
  if (target == nullptr)
    ThrowCommandException(kCommandFailure, kInvalid, "LoadExtension: Extension <%@> not found.",
                          m_extensionToLoad.Get());
  if (target->extensionData.inPlayerType != ZorbelExtensionPlayerType_HTML)
    ThrowCommandException(kCommandFailure, kInvalid, "LoadExtension: invalidate extension type.");
  // The service gets a pointer into the target's record, not a copy. If it fails, its own code
  // travels in the exception.
  ZorbelErrorCode code = m_htmlService->LoadExtension(&target->extensionData, false);
  if (code != ZorbelErrorCode_success)
    ThrowCommandException(kCommandFailure, code, "LoadExtension: CmdLoadExtensionImpl::LoadExtension() failed.");
  return ZorbelErrorCode_success;
}

// Loaded state.

CmdSetIsLoadedImpl* CmdSetIsLoadedImpl::Create(IServiceContext* context, const IZKString* targetExtensionId,
                                               bool loaded) {
  return BuildCommand<CmdSetIsLoadedImpl>(context, targetExtensionId, loaded);
}

// All four services are looked up for a load as well, although the application callbacks are used
// only by the clean-up of an unload.
void CmdSetIsLoadedImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "CmdSetIsLoaded: context not set");
  CheckOrThrow(HasText(m_targetExtensionId), kInvalid, "CmdSetIsLoaded: Target Extension to load not set");
  m_appServices = LookUpService<IAppServices>(context);
  m_callbacks = LookUpService<services::host::IApplicationCallbacks>(context);
  m_eventManager = LookUpService<event::IEventManager>(context);
  m_environment = LookUpService<services::host::IEnvironment>(context);
}

namespace {

// Puts the record back to where the next script run adds the include path and evaluates the script
// file again. scriptEngineAllocated is left alone on purpose: only DisposeScriptEngine knows
// whether the engine was given up, and clearing the flag here would hide an engine that could not
// be disposed of.
void ResetRecordState(ExtensionRecord* record) {
  FreeMenuTree(&record->flyoutMenu);
  record->scriptFileEvaluated = false;
  record->includePathAdded = false;
  record->isLoaded = false;
  record->hasFocus = false;
}

}  // namespace

// A load is accepted even if the record is already marked loaded, and its event is sent again. An
// unload of a record that is not loaded sends no event and does not touch the host's engine.
ZorbelErrorCode CmdSetIsLoadedImpl::Execute() {
  ExtensionRecord* record = FindRecordOrThrow(m_appServices.Get(), m_targetExtensionId);
  if (!m_loaded) {
    if (!record->isLoaded) {
      // Must come before the throw. It drops what was set without a load, such as a menu tree.
      ResetRecordState(record);
      internal::ThrowZorbelException(ZorbelErrorCode_extensionNotLoaded,
                                     "SetIsLoaded: Extension <%@> currently not loaded", m_targetExtensionId);
    }
    CleanUpUnloaded(record);
  }
  // Set before the event goes out, so a listener that looks at the record sees the new state. For
  // an unload ResetRecordState has already cleared it.
  record->isLoaded = m_loaded;
  if (m_loaded) {
    SendLoadedEvent(record);
  } else {
    SendUnloadedEvent(record);
  }
  return ZorbelErrorCode_success;
}

// The path is removed before the engine is disposed of, because the removal names that engine. The
// reset comes last, since it clears includePathAdded, which the first step reads.
void CmdSetIsLoadedImpl::CleanUpUnloaded(ExtensionRecord* record) {
  LogLine(kadrel::util::kLogInfo, "UnloadExtension called for extension : %s", record->extensionId.c_str());
  // Each step runs whatever the one before it did.
  for (void (CmdSetIsLoadedImpl::*step)(ExtensionRecord*) :
       {&CmdSetIsLoadedImpl::RemoveIncludeSearchPath, &CmdSetIsLoadedImpl::DisposeScriptEngine}) {
    // The try is inside the loop so that a failed removal still lets the engine be disposed of. A
    // ZorbelException is reported with its code; other exceptions end here without a line.
    try {
      (this->*step)(record);
    } catch (const internal::ZorbelException& failure) {
      internal::ReportError("%@ The error code is %s", failure.Message(), ErrorCodeName(failure.Code()).c_str());
    } catch (...) {
    }
  }
  ResetRecordState(record);
}

void CmdSetIsLoadedImpl::RemoveIncludeSearchPath(ExtensionRecord* record) {
  // Both tests are needed: the script commands set includePathAdded for an extension without a
  // script path too, and then no folder was given to the host.
  if (!record->includePathAdded || record->scriptPath.empty()) return;
  try {
    const IZKString* folder = kadrel::io::ParentDirectory(StringFromUTF8(record->scriptPath.c_str()));
    ZorbelErrorCode code =
        m_callbacks->RemoveScriptEngineIncludeSearchPath(record->scriptEngineId.c_str(), folder->UTF8String());
    if (code == ZorbelErrorCode_success) return;
    // A host without this function is no failure: there is nothing to undo, so it is only noted at
    // info level.
    if (code == 49) {
      LogLine(kadrel::util::kLogInfo,
              "Remove of include search path for JS scripts is not supported by this host application");
      return;
    }
    internal::ThrowZorbelException(code, "EvalScript: Failed to remove search include path <%@> on script engine <%s>",
                                   folder, record->scriptEngineId.c_str());
  } catch (const kadrel::base::IZKException& failure) {
    internal::ReportError("An error occurred while trying to clean up an unloaded extension: %@", failure.Message());
  }
}

// The flag is cleared when the engine is gone or left to another extension. If disposal fails, the
// exception leaves it set, so the next script run will not allocate the engine again.
void CmdSetIsLoadedImpl::DisposeScriptEngine(ExtensionRecord* record) {
  if (!record->scriptEngineAllocated) return;
  // Another extension may share the engine; it stays until the last one goes, and this one no
  // longer counts as holding it.
  if (m_appServices->IsScriptEngineInUse(record->scriptEngineId.c_str(), record->extensionId.c_str())) {
    record->scriptEngineAllocated = false;
    return;
  }
  ZorbelErrorCode code = m_callbacks->DisposeEvalScriptEngine(record->scriptEngineId.c_str());
  if (code != ZorbelErrorCode_success)
    internal::ThrowZorbelException(code, "SetIsLoaded: Failed to dispose scripting engine <%s>.",
                                   record->scriptEngineId.c_str());
  record->scriptEngineAllocated = false;
}

// The record's texts are turned into string objects first, as the format's %@ takes objects. Empty
// start parameters still give a Params element, just without text.
void CmdSetIsLoadedImpl::SendLoadedEvent(ExtensionRecord* record) {
  // Both texts are escaped so that neither can add elements to the data.
  const IZKString* data =
      kadrel::data::StringWithFormat("<ExtensionLoadedEvent><Id>%@</Id><Params>%@</Params></ExtensionLoadedEvent>",
                                     utility::XmlEscape(StringFromUTF8(record->extensionId.c_str())),
                                     utility::XmlEscape(StringFromUTF8(record->startParameters.c_str())));
  SendEvent("com.norvane.quaxo.events.ExtensionLoaded", data);
}

// Runs after the record was reset. That works because ResetRecordState leaves extensionData, and
// so closeType, untouched.
void CmdSetIsLoadedImpl::SendUnloadedEvent(ExtensionRecord* record) {
  const IZKString* data = kadrel::data::StringWithFormat(
      "<ExtensionUnloadedEvent><Id>%@</Id><ClosingType>%d</ClosingType></ExtensionUnloadedEvent>",
      utility::XmlEscape(StringFromUTF8(record->extensionId.c_str())), record->extensionData.closeType);
  SendEvent("com.norvane.quaxo.events.ExtensionUnloaded", data);
}

// Sends to the library's own application id in application scope. The event's extensionId stays
// null from the zero initialisation, so listeners must take the extension from the Id element in
// the data.
void CmdSetIsLoadedImpl::SendEvent(const char* type, const IZKString* data) {
  LogLine(kadrel::util::kLogInfo, "%s", data->UTF8String());
  ZorbelEvent event{};
  event.type = const_cast<char*>(type);
  event.scope = ZorbelEventScope_APPLICATION;
  event.appId = const_cast<char*>(m_environment->GetAppId()->UTF8String());
  event.data = const_cast<char*>(data->UTF8String());
  m_eventManager->DispatchEvent(&event);
}

// Signed state.

CmdSetIsSignedImpl* CmdSetIsSignedImpl::Create(IServiceContext* context, const IZKString* targetExtensionId,
                                               bool isSigned, bool isSignedByVendor) {
  return BuildCommand<CmdSetIsSignedImpl>(context, targetExtensionId, isSigned, isSignedByVendor);
}

// The target id is not checked here, so a null one gets through creation and is refused by
// Execute.
void CmdSetIsSignedImpl::Init(IServiceContext* context) {
  CheckOrThrow(context != nullptr, kInvalid, "context not set");
  m_appServices = LookUpService<IAppServices>(context);
}

// Both marks are overwritten together with what the caller passed. Neither the host nor any
// listener is told.
ZorbelErrorCode CmdSetIsSignedImpl::Execute() {
  CheckOrThrow(m_targetExtensionId != nullptr, kInvalid, "CmdSetIsSigned: m_targetExtensionId must not be NULL");
  ExtensionRecord* record = FindRecordOrThrow(m_appServices.Get(), m_targetExtensionId);
  record->isSigned = m_isSigned;
  record->isSignedByVendor = m_isSignedByVendor;
  return ZorbelErrorCode_success;
}

}  // namespace quaxo::commands
