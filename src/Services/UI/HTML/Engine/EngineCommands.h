// The engine commands that make one call of the script bridge, and the four listener commands.
//
// The bridge commands are one class driven by a table of calls (BridgeCall): each call keeps its
// values as UTF-8 texts and flags, passes them to its bridge function in the order kept, with the
// owner's extension id read afresh at each run where the function takes one, and stores the
// outcome by its result kind. Without an owner there is no bridge context and the result keeps
// its start value (empty text, false, or 38 for the identity and token codes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Services/UI/HTML/Engine/ICommand.h"

namespace quaxo::services::ui::html {

enum class BridgeCall {
  // text results
  getHostEnvironment,
  getSystemPath,  // pathType
  getHostCapabilities,
  getExtensions,  // extensionIds
  getNetworkPreferences,
  initResourceBundle,
  dumpInstallationInfo,
  getCurrentKyroUserId,
  kyroConnect,
  kyroFetchAccounts,         // kyroRef, clientId
  kyroConnectWithEndpoint,   // kyroEndpoint
  kyroFetchUserProfileData,  // kyroRef, userAccountGuid
  torvexGetAppPathEx,        // productQADICodeSpecifier
  torvexGetEndPoints,        // flag: all
  torvexGetTargetSpecifiersEx,
  // no result
  requestOpenExtension,  // extensionId, startupParams
  // code results, starting at 38
  kyroDisconnect,             // kyroRef
  kyroFetchAccessToken,       // kyroRef, clientId, clientSecret, userAccountGuid, serviceAccountGuid, scope
  grendKyroFetchAccessToken,  // clientId, clientSecret, scope; flag: forceRefresh
  grendKyroFetchProfile,      // accessToken; flag: forceRefresh
  kyroSetProxyCredentials,    // proxyUsername, proxyPassword
  kyroFetchContinueToken,     // kyroRef, bearerToken, targetClientId, redirectUri, scope, responseType, locale
  kyroLogoutUser,             // kyroRef, userAccountGuid, clientId
  // kyroRef, url, clientId, clientSecret, scope, userAccountGuid, targetClientId, targetScope,
  // targetResponseType, targetLocale; flag: openBrowser
  kyroAttemptSSOJumpWorkflows,
  grendKyroFetchContinueToken,  // bearerToken, targetClientId, redirectUri, scope, responseType
  // code results, starting at 0; nothing for a closing owner or another window type
  setPanelMenu,         // menu XML (Panel and Embedded)
  updatePanelMenuItem,  // menuItemLabel; flags: enabled, checked (Panel only)
  // yes/no results
  dispatchEvent,           // type, scope, appId, extensionId, data
  torvexDispatchMessage,   // type, data, appId, appVersion
  torvexIsAppInstalledEx,  // productQADICodeSpecifier
  torvexIsAppRunningEx,    // productQADICodeSpecifier
  torvexLaunchAppEx,       // productQADICodeSpecifier, focus, cmdLine
};

// The result kind a call's command produces, and its start code.
CommandResultKind ResultKindOf(BridgeCall call);

class BridgeCommand final : public ICommand {
 public:
  // One reference, the caller's. `values` and `flags` in the order noted beside the call.
  static void Create(BridgeCommand** out, IHtmlExtension* owner, BridgeCall call, std::vector<std::string> values,
                     std::vector<uint8_t> flags = {});
  void Execute() override;
  BridgeCall GetCall() const { return m_call; }

 private:
  BridgeCommand(IHtmlExtension* owner, BridgeCall call, std::vector<std::string> values, std::vector<uint8_t> flags);
  bool MenuMayRun();

  const BridgeCall m_call;
  const std::vector<std::string> m_values;
  const std::vector<uint8_t> m_flags;
};

// A dispatch of an event by the engine: fewer than four fields call nothing and answer false;
// the fifth field, when there is one, is the data. A null field counts as empty.
void CreateDispatchEventCommand(BridgeCommand** out, IHtmlExtension* owner, int32_t count, const char* const* fields);

// The engine's subscriptions, kept in HtmlEventListenerRegistry under the owner.
enum class ListenerCall {
  addEventListener,
  removeEventListener,
  torvexAddMessageListener,
  torvexRemoveMessageListener
};

class ListenerCommand final : public ICommand {
 public:
  static void Create(ListenerCommand** out, IHtmlExtension* owner, ListenerCall call, const char* type,
                     const char* listenerId);
  void Execute() override;

 private:
  ListenerCommand(IHtmlExtension* owner, ListenerCall call, const char* type, const char* listenerId)
      : ICommand(owner, CommandResultKind::yesNo),
        m_call(call),
        m_type(type != nullptr ? type : ""),
        m_listenerId(listenerId != nullptr ? listenerId : "") {}
  void Add();
  void Remove();

  const ListenerCall m_call;
  const std::string m_type;
  const std::string m_listenerId;
};

}  // namespace quaxo::services::ui::html
