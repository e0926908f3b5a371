// The script bridge: the one entry through which every extension call reaches the host side.
// One plain function per callable method of the extension interface; each creates one
// host-side command, runs it, and turns its outcome into a result code or a text (plain,
// JSON or XML). No exception leaves a bridge function: a ZorbelException becomes its code
// (or the code's name), anything else 40 (or "Unknown Exception occured"), each with an
// ERROR line that starts with the function's label.
//
// Threads: a function runs on the thread of the engine command that calls it (host thread;
// an RPC worker thread for the bus queries and the bus dispatch; the identity-request thread
// for the identity and token calls) and takes no lock of its own. Texts returned are
// autoreleased into the caller's pool, as are the commands.
#pragma once

#include <cstdint>

#include "Services/Torvex/TorvexMessageRecord.h"
#include "Zorbel.h"

namespace kadrel::data {
class IZKBool;
class IZKString;
}  // namespace kadrel::data
namespace quaxo::services::core {
class IServiceContext;
}

namespace ZorbelClassJS {

using kadrel::data::IZKBool;
using kadrel::data::IZKString;

// The process's one bridge record. It holds the service context of the set-up in force, not
// retained; teardown clears it and the next set-up's first Instance call fills it again.
struct BridgeContext {
  quaxo::services::core::IServiceContext* serviceContext = nullptr;
};

// The bridge record, taking `serviceContext` when it holds none; otherwise the argument is
// ignored. Written while the engine request lock is held, read afterwards.
BridgeContext* Instance(quaxo::services::core::IServiceContext* serviceContext);
// Teardown: the record lets go of the set-up's service context before it is released.
void ClearInstance();

// The functions carry the names of the extension interface's methods they serve.
// NOLINTBEGIN(readability-identifier-naming)
ZorbelErrorCode setPanelMenu(BridgeContext* context, const IZKString* extensionId, const IZKString* menuXml);
ZorbelErrorCode updatePanelMenuItem(BridgeContext* context, const IZKString* extensionId, const IZKString* label,
                                    IZKBool* enable, IZKBool* check);
ZorbelErrorCode dispatchEvent(BridgeContext* context, const IZKString* type, const IZKString* scope,
                              const IZKString* appId, const IZKString* extensionId, const IZKString* data);
const IZKString* dumpInstallationInfo(BridgeContext* context);
// "" on every failure.
const IZKString* getCurrentKyroUserId(BridgeContext* context);
// `extensionIds`: a JSON array of ids, or "" (and "[]") for every extension.
const IZKString* getExtensions(BridgeContext* context, const IZKString* extensionIds);
// The flags as they stand also after a failed Execute.
const IZKString* getHostCapabilities(BridgeContext* context, const IZKString* extensionId);
const IZKString* getHostEnvironment(BridgeContext* context, const IZKString* extensionId);
const IZKString* getNetworkPreferences(BridgeContext* context, const IZKString* extensionId);
// `kind`: "userData", "commonFiles", "myDocuments", "application", "extension",
// "hostApplication"; any other text gives "Invalid Input Params".
const IZKString* getSystemPath(BridgeContext* context, const IZKString* extensionId, const IZKString* kind);
ZorbelErrorCode kyroAttemptSSOJumpWorkflows(BridgeContext* context, const IZKString* extensionId,
                                            const IZKString* kyroRef, IZKBool* openBrowser, const IZKString* url,
                                            const IZKString* clientId, const IZKString* clientSecret,
                                            const IZKString* scope, const IZKString* userAccountGuid,
                                            const IZKString* targetClientId, const IZKString* targetScope,
                                            const IZKString* targetResponseType, const IZKString* targetLocale);
const IZKString* kyroConnect(BridgeContext* context, const IZKString* extensionId);
const IZKString* kyroConnectWithEndpoint(BridgeContext* context, const IZKString* extensionId,
                                         const IZKString* kyroEndpoint);
ZorbelErrorCode kyroDisconnect(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef);
ZorbelErrorCode kyroFetchAccessToken(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                                     const IZKString* clientId, const IZKString* clientSecret,
                                     const IZKString* userAccountGuid, const IZKString* serviceAccountGuid,
                                     const IZKString* scope);
const IZKString* kyroFetchAccounts(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                                   const IZKString* clientId);
ZorbelErrorCode kyroFetchContinueToken(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                                       const IZKString* bearerToken, const IZKString* targetClientId,
                                       const IZKString* redirectUri, const IZKString* scope,
                                       const IZKString* responseType, const IZKString* locale);
const IZKString* kyroFetchUserProfileData(BridgeContext* context, const IZKString* extensionId,
                                          const IZKString* kyroRef, const IZKString* userAccountGuid);
ZorbelErrorCode kyroLogoutUser(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                               const IZKString* clientId, const IZKString* userAccountGuid);
ZorbelErrorCode kyroSetProxyCredentials(BridgeContext* context, const IZKString* extensionId,
                                        const IZKString* proxyUsername, const IZKString* proxyPassword);
const IZKString* initResourceBundle(BridgeContext* context, const IZKString* extensionId);
ZorbelErrorCode grendKyroFetchAccessToken(BridgeContext* context, const IZKString* extensionId,
                                          const IZKString* clientId, const IZKString* clientSecret,
                                          const IZKString* scope, uint8_t forceRefresh);
ZorbelErrorCode grendKyroFetchContinueToken(BridgeContext* context, const IZKString* extensionId,
                                            const IZKString* bearerToken, const IZKString* targetClientId,
                                            const IZKString* redirectUri, const IZKString* scope,
                                            const IZKString* responseType);
ZorbelErrorCode grendKyroFetchProfile(BridgeContext* context, const IZKString* extensionId,
                                      const IZKString* accessToken, uint8_t forceRefresh);
ZorbelErrorCode requestOpenExtension(BridgeContext* context, const IZKString* extensionId,
                                     const IZKString* extensionToOpen, const IZKString* startupParams);
ZorbelErrorCode torvexAddMessageListener(BridgeContext* context, const IZKString* type,
                                         quaxo::services::torvex::TorvexMessageListenerFn function,
                                         void* listenerContext);
ZorbelErrorCode torvexDispatchMessage(BridgeContext* context, const IZKString* type, const IZKString* data,
                                      const IZKString* appId, const IZKString* appVersion);
// "" on every failure and when there is no bus service.
const IZKString* torvexGetAppPathEx(BridgeContext* context, const IZKString* productCode);
// `all` 1: a JSON array of every end point; 0: the own end point. "" on every failure.
const IZKString* torvexGetEndPoints(BridgeContext* context, uint8_t all);
// "" on every failure and when there is no bus service.
const IZKString* torvexGetTargetSpecifiersEx(BridgeContext* context);
// 0 installed.
ZorbelErrorCode torvexIsAppInstalledEx(BridgeContext* context, const IZKString* productCode);
// 0 running.
ZorbelErrorCode torvexIsAppRunningEx(BridgeContext* context, const IZKString* productCode);
ZorbelErrorCode torvexLaunchAppEx(BridgeContext* context, const IZKString* productCode, const IZKString* focus,
                                  const IZKString* commandLine);
ZorbelErrorCode torvexRemoveMessageListener(BridgeContext* context, const IZKString* type,
                                            quaxo::services::torvex::TorvexMessageListenerFn function,
                                            void* listenerContext);
// NOLINTEND(readability-identifier-naming)

}  // namespace ZorbelClassJS
