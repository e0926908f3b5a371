/*
 * Carries out the requests of an HTML engine: a command holds one call with its arguments, and
 * Execute makes that call and stores the outcome in the result field its kind uses. A bridge
 * command gets its result kind and start value from the call when it is built, so a run that stops
 * early still leaves a defined answer. Its values and flags never change, and the bridge strings
 * are made from them again at each run. A listener command instead ties a subscription to a
 * registry record, whose address is the context given to the forwarder and is needed again to
 * unsubscribe.
 */
#include "Services/UI/HTML/Engine/EngineCommands.h"

#include <utility>

#include "Services/UI/HTML/Engine/EngineForwarders.h"
#include "Services/UI/HTML/Engine/HtmlEventListenerRegistry.h"
#include "ZorbelClassJS/ZorbelClassJS.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::services::ui::html {
namespace {

using kadrel::data::IZKString;

// The menu calls start at success, so a menu request that MenuMayRun turns down still reports
// success. The other calls start at internalError, which a code call keeps when there is no bridge
// to ask.
ZorbelErrorCode StartCodeOf(BridgeCall call) {
  return call == BridgeCall::setPanelMenu || call == BridgeCall::updatePanelMenuItem ? ZorbelErrorCode_success
                                                                                     : ZorbelErrorCode_internalError;
}

const char* TextOf(const IZKString* text) { return text != nullptr ? text->UTF8String() : ""; }

}  // namespace

// Works by the order of the BridgeCall enumerators, so a new call must be declared inside the
// group of its result kind. For example, kyroLogoutUser lies after torvexGetTargetSpecifiersEx, is
// not requestOpenExtension and comes before updatePanelMenuItem, so it gives a code;
// torvexLaunchAppEx lies after all these bounds and gives yes/no.
CommandResultKind ResultKindOf(BridgeCall call) {
  if (call <= BridgeCall::torvexGetTargetSpecifiersEx) return CommandResultKind::text;
  if (call == BridgeCall::requestOpenExtension) return CommandResultKind::none;
  if (call <= BridgeCall::updatePanelMenuItem) return CommandResultKind::code;
  return CommandResultKind::yesNo;
}

BridgeCommand::BridgeCommand(IHtmlExtension* owner, BridgeCall call, std::vector<std::string> values,
                             std::vector<uint8_t> flags)
    : ICommand(owner, ResultKindOf(call), StartCodeOf(call)),
      m_call(call),
      m_values(std::move(values)),
      m_flags(std::move(flags)) {}

void BridgeCommand::Create(BridgeCommand** out, IHtmlExtension* owner, BridgeCall call, std::vector<std::string> values,
                           std::vector<uint8_t> flags) {
  *out = new BridgeCommand(owner, call, std::move(values), std::move(flags));
}

void CreateDispatchEventCommand(BridgeCommand** out, IHtmlExtension* owner, int32_t count, const char* const* fields) {
  std::vector<std::string> values;
  // With too few fields, or none, the value list stays empty, and Execute recognises that by its
  // size.
  if (count >= 4 && fields != nullptr) {
    // Exactly five values are made whatever the count. With count 4 the test i < count fails at
    // index 4 before fields[4] is read, and the data becomes empty; with count 7 the last two
    // fields are ignored.
    for (int32_t i = 0; i < 5; ++i) values.emplace_back(i < count && fields[i] != nullptr ? fields[i] : "");
  }
  BridgeCommand::Create(out, owner, BridgeCall::dispatchEvent, std::move(values));
}

// Reads the window type at each run instead of keeping it. An Embedded window may set its menu but
// not update an item of it, while a Panel may do both.
bool BridgeCommand::MenuMayRun() {
  if (!m_owner || m_owner->IsClosing()) return false;
  ZorbelExtensionData data{};
  m_owner->GetExtensionData(&data);
  if (m_call == BridgeCall::setPanelMenu)
    return data.windowType == ZorbelWindowType_Panel || data.windowType == ZorbelWindowType_Embedded;
  return data.windowType == ZorbelWindowType_Panel;
}

void BridgeCommand::Execute() {
  // This comes before the bridge test, as it needs nothing but the owner; a refusal leaves the
  // start code, success, in place.
  if ((m_call == BridgeCall::setPanelMenu || m_call == BridgeCall::updatePanelMenuItem) && !MenuMayRun()) return;
  // Protects v[4] below. The other calls have no such test, so whoever creates a command must pass
  // at least as many values as its case indexes.
  if (m_call == BridgeCall::dispatchEvent && m_values.size() < 5) return;
  // Opened before the first bridge string is made and closed after the result has been stored, so
  // the strings made for this run last through the call.
  kadrel::base::AutoReleasePoolScope pool;
  ZorbelClassJS::BridgeContext* bridge = m_bridgeContext;
  // There is no bridge context without an owner, so past this test the ownerId lambda can use
  // m_owner without checking it.
  if (bridge == nullptr) return;
  std::vector<const IZKString*> v;
  v.reserve(m_values.size());
  for (const std::string& value : m_values) v.push_back(kadrel::data::StringFromUTF8(value.c_str()));
  // A missing flag counts as 0, so a command made without flags is valid for every call. Functions
  // that want a raw number take flag, those that want a Bool object take boolean.
  auto flag = [this](size_t index) -> uint8_t { return index < m_flags.size() ? m_flags[index] : 0; };
  auto boolean = [&flag](size_t index) { return kadrel::data::Bool::FromBool(flag(index)); };
  // Read at each run: the record may change between runs.
  auto ownerId = [this]() -> const IZKString* {
    ZorbelExtensionData data{};
    m_owner->GetExtensionData(&data);
    return kadrel::data::StringFromUTF8(data.extensionId != nullptr ? data.extensionId : "");
  };
  // A null answer from the bridge becomes empty text, so the caller cannot tell it from an empty
  // answer.
  auto text = [this](const IZKString* result) { m_textResult = TextOf(result); };
  auto code = [this](ZorbelErrorCode result) { m_codeResult = result; };
  // Any code other than success becomes false; the particular error is not kept.
  auto yesNo = [this](ZorbelErrorCode result) { m_yesNoResult = result == ZorbelErrorCode_success; };
  namespace js = ZorbelClassJS;
  switch (m_call) {
    case BridgeCall::getHostEnvironment:
      return text(js::getHostEnvironment(bridge, ownerId()));
    case BridgeCall::getSystemPath:
      return text(js::getSystemPath(bridge, ownerId(), v[0]));
    case BridgeCall::getHostCapabilities:
      return text(js::getHostCapabilities(bridge, ownerId()));
    case BridgeCall::getExtensions:
      return text(js::getExtensions(bridge, v[0]));
    case BridgeCall::getNetworkPreferences:
      return text(js::getNetworkPreferences(bridge, ownerId()));
    case BridgeCall::initResourceBundle:
      return text(js::initResourceBundle(bridge, ownerId()));
    case BridgeCall::dumpInstallationInfo:
      return text(js::dumpInstallationInfo(bridge));
    case BridgeCall::getCurrentKyroUserId:
      return text(js::getCurrentKyroUserId(bridge));
    case BridgeCall::kyroConnect:
      return text(js::kyroConnect(bridge, ownerId()));
    case BridgeCall::kyroFetchAccounts:
      return text(js::kyroFetchAccounts(bridge, ownerId(), v[0], v[1]));
    case BridgeCall::kyroConnectWithEndpoint:
      return text(js::kyroConnectWithEndpoint(bridge, ownerId(), v[0]));
    case BridgeCall::kyroFetchUserProfileData:
      return text(js::kyroFetchUserProfileData(bridge, ownerId(), v[0], v[1]));
    case BridgeCall::torvexGetAppPathEx:
      return text(js::torvexGetAppPathEx(bridge, v[0]));
    case BridgeCall::torvexGetEndPoints:
      return text(js::torvexGetEndPoints(bridge, flag(0)));
    case BridgeCall::torvexGetTargetSpecifiersEx:
      return text(js::torvexGetTargetSpecifiersEx(bridge));
    case BridgeCall::requestOpenExtension:
      js::requestOpenExtension(bridge, ownerId(), v[0], v[1]);
      return;
    case BridgeCall::kyroDisconnect:
      return code(js::kyroDisconnect(bridge, ownerId(), v[0]));
    case BridgeCall::kyroFetchAccessToken:
      return code(js::kyroFetchAccessToken(bridge, ownerId(), v[0], v[1], v[2], v[3], v[4], v[5]));
    case BridgeCall::grendKyroFetchAccessToken:
      return code(js::grendKyroFetchAccessToken(bridge, ownerId(), v[0], v[1], v[2], flag(0)));
    case BridgeCall::grendKyroFetchProfile:
      return code(js::grendKyroFetchProfile(bridge, ownerId(), v[0], flag(0)));
    case BridgeCall::kyroSetProxyCredentials:
      return code(js::kyroSetProxyCredentials(bridge, ownerId(), v[0], v[1]));
    case BridgeCall::kyroFetchContinueToken:
      return code(js::kyroFetchContinueToken(bridge, ownerId(), v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
    // In the order kept, as every command passes its values: the user account guid comes before
    // the client id.
    case BridgeCall::kyroLogoutUser:
      return code(js::kyroLogoutUser(bridge, ownerId(), v[0], v[1], v[2]));
    case BridgeCall::kyroAttemptSSOJumpWorkflows:
      // The flag goes in between v[0] and v[1], so from the url on each text sits one parameter
      // further along than its index suggests. Ten values are needed.
      return code(js::kyroAttemptSSOJumpWorkflows(bridge, ownerId(), v[0], boolean(0), v[1], v[2], v[3], v[4], v[5],
                                                  v[6], v[7], v[8], v[9]));
    case BridgeCall::grendKyroFetchContinueToken:
      return code(js::grendKyroFetchContinueToken(bridge, ownerId(), v[0], v[1], v[2], v[3], v[4]));
    case BridgeCall::setPanelMenu:
      return code(js::setPanelMenu(bridge, ownerId(), v[0]));
    case BridgeCall::updatePanelMenuItem:
      return code(js::updatePanelMenuItem(bridge, ownerId(), v[0], boolean(0), boolean(1)));
    case BridgeCall::dispatchEvent:
      // Here the extension id is v[3], one of the event's own fields, and not the owner's id as in
      // most calls above.
      return yesNo(js::dispatchEvent(bridge, v[0], v[1], v[2], v[3], v[4]));
    case BridgeCall::torvexDispatchMessage:
      return yesNo(js::torvexDispatchMessage(bridge, v[0], v[1], v[2], v[3]));
    case BridgeCall::torvexIsAppInstalledEx:
      return yesNo(js::torvexIsAppInstalledEx(bridge, v[0]));
    case BridgeCall::torvexIsAppRunningEx:
      return yesNo(js::torvexIsAppRunningEx(bridge, v[0]));
    case BridgeCall::torvexLaunchAppEx:
      return yesNo(js::torvexLaunchAppEx(bridge, v[0], v[1], v[2]));
  }
}

void ListenerCommand::Create(ListenerCommand** out, IHtmlExtension* owner, ListenerCall call, const char* type,
                             const char* listenerId) {
  *out = new ListenerCommand(owner, call, type, listenerId);
}

// Without an owner there is nobody to list a record under, so the answer keeps its start value.
void ListenerCommand::Execute() {
  if (!m_owner) return;
  if (m_call == ListenerCall::addEventListener || m_call == ListenerCall::torvexAddMessageListener)
    Add();
  else
    Remove();
}

void ListenerCommand::Add() {
  const bool isEvent = m_call == ListenerCall::addEventListener;
  // Application events are registered directly with Zorbel and need no bridge; bus messages do.
  // Leaving before the record is allocated means there is nothing to undo.
  if (!isEvent && m_bridgeContext == nullptr) return;
  auto* record = new EngineListenerRecord{m_owner.Get(), m_listenerId, m_type};
  // When the registry does not take the record, this function still owns it and frees it. The
  // answer is then yes, and no second registration is made.
  if (!HtmlEventListenerRegistry::Add(record)) {
    delete record;
    m_yesNoResult = true;
    return;
  }
  // A failed registration leaves the record listed; the owner's unload drops it.
  ZorbelErrorCode result;
  if (isEvent) {
    // The record's address is the context that the forwarder later casts back to find the
    // extension and the listener id, so it must stay valid for as long as the registration stands.
    result = ZorbelAddEventListener(m_type.c_str(), &EngineEventForwarder, record);
  } else {
    kadrel::base::AutoReleasePoolScope pool;
    result = ZorbelClassJS::torvexAddMessageListener(m_bridgeContext, kadrel::data::StringFromUTF8(m_type.c_str()),
                                                     &TorvexMessageForwarder, record);
  }
  m_yesNoResult = result == ZorbelErrorCode_success;
}

void ListenerCommand::Remove() {
  const bool isEvent = m_call == ListenerCall::removeEventListener;
  // Leaves before the lookup, so the record stays listed and a later command can still remove it.
  if (!isEvent && m_bridgeContext == nullptr) return;
  // Only among the owner's own subscriptions: an engine cannot remove another engine's.
  EngineListenerRecord* record = HtmlEventListenerRegistry::FindFirst(m_owner.Get(), m_type, m_listenerId);
  if (record == nullptr) {
    // Removing an event subscription that is not there counts as done and answers true; for a bus
    // message the same case answers false.
    m_yesNoResult = isEvent;
    return;
  }
  ZorbelErrorCode result;
  if (isEvent) {
    // Type, forwarder and record are the same three that Add registered. A new record with equal
    // texts would not do, since the context is a pointer.
    result = ZorbelRemoveEventListener(m_type.c_str(), &EngineEventForwarder, record);
  } else {
    kadrel::base::AutoReleasePoolScope pool;
    result = ZorbelClassJS::torvexRemoveMessageListener(m_bridgeContext, kadrel::data::StringFromUTF8(m_type.c_str()),
                                                        &TorvexMessageForwarder, record);
  }
  // Dropped after the unregistering call, which still needs the record as its context, and dropped
  // whatever that call returned.
  HtmlEventListenerRegistry::Drop(record);
  m_yesNoResult = result == ZorbelErrorCode_success;
}

}  // namespace quaxo::services::ui::html
