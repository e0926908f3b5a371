/*
 * Carries out the bridge's calls by creating a command for each, running it, and handing back an
 * error code or a string. Almost all of that work happens inside a lambda given to CodeFrame or
 * TextFrame, which log an exception thrown there and turn it into the function's answer.
 * Structured results pass through the builders or straight to the JSON writer; other texts go out
 * as the command holds them. The functions share one context, which Instance fills and
 * ClearInstance empties, so Instance must have been given a service context before calls that need
 * one.
 */
#include "ZorbelClassJS/ZorbelClassJS.h"

#include "Commands/GrendCommands.h"
#include "Commands/HostInfoCommands.h"
#include "Commands/KyroCommands.h"
#include "Commands/MenuEventCommands.h"
#include "Commands/TorvexCommands.h"
#include "Internal/ErrorCodeName.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "Services/Host/SystemPathNames.h"
#include "ZorbelClassJS/Builders.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/MutableSet.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/StringOperations.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/JSON.h"

namespace ZorbelClassJS {
namespace {

using namespace quaxo::commands;
using quaxo::internal::CheckOrThrow;
using quaxo::internal::ReportError;
using quaxo::internal::ZorbelException;
using quaxo::services::core::IServiceContext;

// The code functions' answer when something other than a ZorbelException is thrown, since such a
// failure brings no code of its own.
constexpr ZorbelErrorCode kUnknownFailure = 40;
constexpr const char* kUnknownException = "Unknown Exception occured";

// The one context Instance hands out. Instance and ClearInstance write it without a lock, so
// callers must keep them from overlapping each other or a call that uses the context.
BridgeContext g_bridgeContext;

// Lets a null context and a context without services look the same to the callers: both give null.
// Most functions pass that null on to the command's Create; RequireServiceContext stops on it.
IServiceContext* Services(const BridgeContext* context) {
  return context == nullptr ? nullptr : context->serviceContext;
}

void ReportZorbelFailure(const char* label, const ZorbelException& failure) {
  // The label comes first, then the code's name, then the exception's message in brackets. The
  // label is therefore what ties a log line to the bridge function that failed.
  ReportError("%s: %s (%@)", label, ErrorCodeName(failure.Code()).c_str(), failure.Message());
}

void ReportOtherFailure(const char* label) { ReportError("%s: %s", label, kUnknownException); }

// Steps 1 to 6 of every code function: `body` creates and runs the command and gives the code.
template <class Body>
ZorbelErrorCode CodeFrame(const char* label, Body body) {
  // Set before the try, so the catch-all below needs no assignment: when body throws, its result
  // is never stored and this value is returned.
  ZorbelErrorCode result = kUnknownFailure;
  try {
    result = body();
  } catch (const ZorbelException& failure) {
    // The exception's own code becomes the answer, so the caller can tell this failure from the
    // unknown one.
    result = failure.Code();
    ReportZorbelFailure(label, failure);
  } catch (...) {
    // Without this handler, any other exception, such as a failed cast, would pass through to the
    // bridge's caller.
    ReportOtherFailure(label);
  }
  return result;
}

// How a text function answers a failure.
enum class FailureText {
  kCodeName,  // the code's name, or "Unknown Exception occured"
  kEmpty,     // "" either way
};

// Returns the body's string untouched, null included. On failure the replacement text travels the
// same way as a real result, so with kCodeName a caller has to recognise a code's name among
// possible answers, and with kEmpty it cannot tell a failure from an empty result.
template <class Body>
const IZKString* TextFrame(const char* label, FailureText failureText, Body body) {
  try {
    return body();
  } catch (const ZorbelException& failure) {
    ReportZorbelFailure(label, failure);
    if (failureText == FailureText::kEmpty) return kadrel::data::EmptyString();
    return kadrel::data::StringFromUTF8(ErrorCodeName(failure.Code()).c_str());
  } catch (...) {
    ReportOtherFailure(label);
    if (failureText == FailureText::kEmpty) return kadrel::data::EmptyString();
    // The same words as kUnknownException, which goes to the log; change the two together, or the
    // log and the caller will see different texts.
    return KADREL_LITERAL("Unknown Exception occured");
  }
}

// For text functions that have no code to return: any code but success becomes a throw, which
// TextFrame then answers. The command's own code is not carried along; whatever it was, the
// failure is raised as internalError.
void RequireSuccess(ZorbelErrorCode code) {
  CheckOrThrow(code == ZorbelErrorCode_success, ZorbelErrorCode_internalError, "result != ZorbelErrorCode_success");
}

// Fails for a null context as well as for one emptied by ClearInstance. It must be called inside a
// frame, since it reports by throwing.
void RequireServiceContext(const BridgeContext* context) {
  CheckOrThrow(Services(context) != nullptr, ZorbelErrorCode_internalError, "extension error");
}

// Execute between the two timing lines of the identity and token functions.
ZorbelErrorCode ExecuteTimed(CmdExtensionCall* command, const char* commandName) {
  LogLine(kadrel::util::kLogInfo, "TEST-KYROLIB-PERFORMANCE, ZORBEL, Before %s executing", commandName);
  // If Execute throws, the second line is not written and the exception goes on to the surrounding
  // frame, so a Before line without its After marks a command that threw. The callers here ignore
  // the returned code and read GetResultCode from the command instead.
  ZorbelErrorCode code = command->Execute();
  LogLine(kadrel::util::kLogInfo, "TEST-KYROLIB-PERFORMANCE, ZORBEL, After %s executing", commandName);
  return code;
}

const IZKString* ToJSON(const kadrel::IZKType* tree) { return kadrel::util::WriteJSON(tree); }

const IZKString* PathKindOf(const IZKString* kind) {
  // Null and an unlisted name give the same answer, null, which getSystemPath turns into its text
  // for invalid input.
  if (kind == nullptr) return nullptr;
  struct KindName {
    const char* text;
    const IZKString* (*constant)();
  };
  // Maps the caller's names to the path service's own. "application" and "extension" lead to the
  // same constant. The table holds functions rather than strings, so building it fetches no
  // constant, and only the matching one is asked for.
  static const KindName kKinds[] = {
      {"userData", quaxo::services::host::UserDataPathName},
      {"commonFiles", quaxo::services::host::CommonFilesPathName},
      {"myDocuments", quaxo::services::host::MyDocumentsPathName},
      {"application", quaxo::services::host::ApplicationPathName},
      {"extension", quaxo::services::host::ApplicationPathName},
      {"hostApplication", quaxo::services::host::HostApplicationPathName},
  };
  for (const KindName& entry : kKinds)
    if (kind->Equals(kadrel::data::StringFromUTF8(entry.text))) return entry.constant();
  return nullptr;
}

}  // namespace

BridgeContext* Instance(IServiceContext* serviceContext) {
  // The first service context that is not null wins. After Instance(A), a call of Instance(B)
  // changes nothing and the services stay A; only after ClearInstance does Instance(B) take
  // effect. A null argument leaves the context as it was.
  if (g_bridgeContext.serviceContext == nullptr) g_bridgeContext.serviceContext = serviceContext;
  return &g_bridgeContext;
}

// Drops the pointer without freeing the service context. Context pointers already handed out still
// point at the same object, but Services gives null for them until Instance is called with a new
// service context.
void ClearInstance() { g_bridgeContext.serviceContext = nullptr; }

// Menus, events and opening extensions.

ZorbelErrorCode setPanelMenu(BridgeContext* context, const IZKString* extensionId, const IZKString* menuXml) {
  // Execute's own return value is the answer here, unlike in the functions that read
  // GetResultCode. The lambda captures by reference, which holds because CodeFrame runs it before
  // returning and keeps no copy.
  return CodeFrame("setPanelMenu",
                   [&] { return CmdSetPanelMenuImpl::Create(Services(context), extensionId, menuXml)->Execute(); });
}

ZorbelErrorCode updatePanelMenuItem(BridgeContext* context, const IZKString* extensionId, const IZKString* label,
                                    IZKBool* enable, IZKBool* check) {
  // enable and check are objects, not plain flags, so a null for either reaches the command as
  // null instead of turning into false.
  return CodeFrame("updatePanelMenuItem", [&] {
    return CmdUpdatePanelMenuItemImpl::Create(Services(context), extensionId, label, enable, check)->Execute();
  });
}

ZorbelErrorCode dispatchEvent(BridgeContext* context, const IZKString* type, const IZKString* scope,
                              const IZKString* appId, const IZKString* extensionId, const IZKString* data) {
  return CodeFrame("dispatchEvent", [&] {
    return CmdDispatchEventImpl::Create(Services(context), type, scope, appId, extensionId, data)->Execute();
  });
}

ZorbelErrorCode requestOpenExtension(BridgeContext* context, const IZKString* extensionId,
                                     const IZKString* extensionToOpen, const IZKString* startupParams) {
  return CodeFrame("requestOpenExtension", [&] {
    return CmdLoadExtensionImpl::Create(Services(context), extensionId, extensionToOpen, startupParams)->Execute();
  });
}

// Host and extension information.

const IZKString* dumpInstallationInfo(BridgeContext* context) {
  return TextFrame("dumpInstallationInfo", FailureText::kCodeName, [&]() -> const IZKString* {
    CmdDumpInstallationInfoImpl* command = CmdDumpInstallationInfoImpl::Create(Services(context));
    // The returned code is not looked at, so the result is handed out whatever it says; only an
    // exception makes TextFrame answer with a code's name.
    command->Execute();
    return command->GetResult();
  });
}

const IZKString* getExtensions(BridgeContext* context, const IZKString* extensionIds) {
  return TextFrame("getExtensions", FailureText::kCodeName, [&]() -> const IZKString* {
    kadrel::data::MutableSet* ids = kadrel::data::MutableSet::New();
    // Only an empty string that is not null skips the parsing and leaves the set empty. Null goes
    // to the parser like any other text.
    if (extensionIds == nullptr || !kadrel::data::IsEmpty(extensionIds)) {
      auto* list = kadrel::base::CheckedCast<kadrel::data::IZKList>(kadrel::util::ParseJSON(extensionIds));
      // The text must be a JSON list. Anything that yields no list throws here, inside the frame,
      // before a command is created.
      if (list == nullptr) kadrel::base::ThrowBadCast(typeid(kadrel::data::IZKList), list);
      for (int32_t index = 0; index < list->Count(); ++index) {
        kadrel::IZKType* id = list->ObjectAt(index);
        // Every element is checked before it is added, so one wrong element refuses the whole
        // request: for ["a", 5] the first id enters the set, the second throws, and no command
        // runs.
        if (kadrel::base::CheckedCast<const IZKString>(id) == nullptr)
          kadrel::base::ThrowBadCast(typeid(IZKString), id);
        ids->Add(id);
      }
    }
    CmdGetExtensionsImpl* command = CmdGetExtensionsImpl::Create(Services(context), ids);
    command->Execute();
    // The results are turned into maps first, because the writer needs a tree of foundation
    // values; with no results the caller gets an empty list, not a missing one.
    return ToJSON(ExtensionsToList(command->GetResult()));
  });
}

const IZKString* getHostCapabilities(BridgeContext* context, const IZKString* extensionId) {
  const char* label = "getHostCapabilities";
  // Declared outside the frames because three of them share it: the first creates the command, the
  // second runs it, the third writes its result. Separate frames let the writing go ahead after
  // Execute has thrown, which a single frame would prevent.
  CmdGetHostCapabilitiesImpl* command = nullptr;
  const IZKString* failure = TextFrame(label, FailureText::kCodeName, [&]() -> const IZKString* {
    command = CmdGetHostCapabilitiesImpl::Create(Services(context), extensionId);
    return nullptr;
  });
  // Tests the command and not the text, since the first frame also returns null when it succeeds.
  // If Create threw, the assignment never happened and failure holds the text to return.
  if (command == nullptr) return failure;
  // A failed Execute is logged; the flags go out as they stand.
  CodeFrame(label, [&] { return command->Execute(); });
  // Writing needs a frame of its own, because an exception from it would otherwise leave the
  // function. A call may thus log two failures under the same label, one from Execute and one from
  // here.
  return TextFrame(label, FailureText::kCodeName, [&]() -> const IZKString* { return ToJSON(command->GetResult()); });
}

const IZKString* getHostEnvironment(BridgeContext* context, const IZKString* extensionId) {
  return TextFrame("getHostEnviroment", FailureText::kCodeName, [&]() -> const IZKString* {
    CmdGetHostEnvironmentImpl* command = CmdGetHostEnvironmentImpl::Create(Services(context), extensionId);
    command->Execute();
    // The object is built from whatever the command holds after Execute, whose code is not read;
    // members it could not supply as objects are simply missing.
    return ToJSON(HostEnvironmentToObject(command));
  });
}

const IZKString* getNetworkPreferences(BridgeContext* context, const IZKString* extensionId) {
  return TextFrame("getNetworkPreferences", FailureText::kCodeName, [&]() -> const IZKString* {
    CmdGetNetworkPreferencesImpl* command = CmdGetNetworkPreferencesImpl::Create(Services(context), extensionId);
    // The three flags are plain bools and would all appear in the object even after a failed
    // command. Stopping here gives the caller internalError's name instead of flags that were
    // never determined.
    RequireSuccess(command->Execute());
    return ToJSON(NetworkPreferencesToObject(command));
  });
}

const IZKString* getSystemPath(BridgeContext* context, const IZKString* extensionId, const IZKString* kind) {
  const IZKString* kindConstant = PathKindOf(kind);
  // An unknown kind is answered before any frame or command, so it leaves no failure line in the
  // log, and the text differs from every answer TextFrame makes for an exception.
  if (kindConstant == nullptr) return KADREL_LITERAL("Invalid Input Params");
  return TextFrame("getSystemPath", FailureText::kCodeName, [&]() -> const IZKString* {
    CmdGetSystemPathImpl* command = CmdGetSystemPathImpl::Create(Services(context), extensionId, kindConstant);
    // A code other than success must not reach the next line, where the command's result would go
    // out as if it were a path.
    RequireSuccess(command->Execute());
    // The path goes out as plain text, not as JSON.
    return command->GetResult();
  });
}

const IZKString* initResourceBundle(BridgeContext* context, const IZKString* extensionId) {
  return TextFrame("initResourceBundle", FailureText::kCodeName, [&]() -> const IZKString* {
    CmdGetLocalizedValuesImpl* command = CmdGetLocalizedValuesImpl::Create(Services(context), extensionId);
    command->Execute();
    // Without the extension there is no map, and the writer refuses it.
    return ToJSON(command->GetResult());
  });
}

// Identity.

const IZKString* getCurrentKyroUserId(BridgeContext* context) {
  // With kEmpty a failure gives "", so a caller never receives an error code's name in the place
  // of a user id.
  return TextFrame("getCurrentKyroUserId", FailureText::kEmpty, [&]() -> const IZKString* {
    CmdGetCurrentKyroUserIdImpl* command = CmdGetCurrentKyroUserIdImpl::Create(Services(context));
    command->Execute();
    return command->GetResult();
  });
}

const IZKString* kyroConnect(BridgeContext* context, const IZKString* extensionId) {
  return TextFrame("kyroConnect", FailureText::kCodeName, [&]() -> const IZKString* {
    // Checked before the command is created, so a missing service context ends as internalError's
    // name and the connect is never tried. Inside the frame, the throw is also logged under this
    // function's label.
    RequireServiceContext(context);
    CmdKyroConnectImpl* command = CmdKyroConnectImpl::Create(Services(context), extensionId);
    command->Execute();
    return command->GetResult();
  });
}

const IZKString* kyroConnectWithEndpoint(BridgeContext* context, const IZKString* extensionId,
                                         const IZKString* kyroEndpoint) {
  return TextFrame("kyroConnectWithEndpoint", FailureText::kCodeName, [&]() -> const IZKString* {
    // The same precondition as in kyroConnect; the endpoint is passed on to the command unchecked.
    RequireServiceContext(context);
    CmdKyroConnectWithEndpointImpl* command =
        CmdKyroConnectWithEndpointImpl::Create(Services(context), extensionId, kyroEndpoint);
    command->Execute();
    return command->GetResult();
  });
}

ZorbelErrorCode kyroDisconnect(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef) {
  return CodeFrame("kyroDisconnect", [&] {
    RequireServiceContext(context);
    CmdKyroDisconnectImpl* command = CmdKyroDisconnectImpl::Create(Services(context), extensionId, kyroRef);
    command->Execute();
    // The answer is the code the command keeps, not the one Execute returns, which is ignored. The
    // other identity functions that return a code do the same.
    return command->GetResultCode();
  });
}

ZorbelErrorCode kyroFetchAccessToken(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                                     const IZKString* clientId, const IZKString* clientSecret,
                                     const IZKString* userAccountGuid, const IZKString* serviceAccountGuid,
                                     const IZKString* scope) {
  ZorbelErrorCode result = CodeFrame("kyroFetchAccessToken", [&] {
    CmdKyroFetchAccessTokenImpl* command = CmdKyroFetchAccessTokenImpl::Create(
        Services(context), extensionId, kyroRef, clientId, clientSecret, userAccountGuid, serviceAccountGuid, scope);
    ExecuteTimed(command, "CmdKyroFetchAccessToken");
    ZorbelErrorCode code = command->GetResultCode();
    // Reached only if Execute did not throw. The lines logged here carry the code's number and
    // none of the arguments, among which is the client secret; keep it so when adding to them.
    LogLine(kadrel::util::kLogInfo, "ZorbelClassJS::kyroFetchAccessToken %d", code);
    return code;
  });
  // Outside the frame, so it is written after a failure as well. A log that has this line but not
  // the one with the number shows a call that ended in an exception.
  LogLine(kadrel::util::kLogInfo, "Returning RetVal");
  return result;
}

const IZKString* kyroFetchAccounts(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                                   const IZKString* clientId) {
  return TextFrame("kyroFetchAccounts", FailureText::kCodeName, [&]() -> const IZKString* {
    CmdKyroFetchAccountsImpl* command =
        CmdKyroFetchAccountsImpl::Create(Services(context), extensionId, kyroRef, clientId);
    // The code is dropped: a command that fails without throwing is seen only in what GetAccounts
    // then returns.
    command->Execute();
    return command->GetAccounts();
  });
}

ZorbelErrorCode kyroFetchContinueToken(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                                       const IZKString* bearerToken, const IZKString* targetClientId,
                                       const IZKString* redirectUri, const IZKString* scope,
                                       const IZKString* responseType, const IZKString* locale) {
  return CodeFrame("kyroFetchContinueToken", [&] {
    CmdKyroFetchContinueTokenImpl* command = CmdKyroFetchContinueTokenImpl::Create(
        Services(context), extensionId, kyroRef, bearerToken, targetClientId, redirectUri, scope, responseType, locale);
    // Timed because it is one of the token calls; the code it returns is ignored in favour of the
    // command's result code.
    ExecuteTimed(command, "CmdKyroFetchContinueToken");
    return command->GetResultCode();
  });
}

const IZKString* kyroFetchUserProfileData(BridgeContext* context, const IZKString* extensionId,
                                          const IZKString* kyroRef, const IZKString* userAccountGuid) {
  return TextFrame("kyroFetchUserProfileData", FailureText::kCodeName, [&]() -> const IZKString* {
    CmdKyroFetchUserProfileDataImpl* command =
        CmdKyroFetchUserProfileDataImpl::Create(Services(context), extensionId, kyroRef, userAccountGuid);
    command->Execute();
    // Handed out as the command's own text, with no JSON writing on this side.
    return command->GetProfile();
  });
}

ZorbelErrorCode kyroLogoutUser(BridgeContext* context, const IZKString* extensionId, const IZKString* kyroRef,
                               const IZKString* clientId, const IZKString* userAccountGuid) {
  // Failures are logged under the command's name here, not under the function's, so search the log
  // for CmdKyroLogoutUser.
  return CodeFrame("CmdKyroLogoutUser", [&] {
    CmdKyroLogoutUserImpl* command =
        CmdKyroLogoutUserImpl::Create(Services(context), extensionId, kyroRef, clientId, userAccountGuid);
    ExecuteTimed(command, "CmdKyroLogoutUser");
    return command->GetResultCode();
  });
}

ZorbelErrorCode kyroSetProxyCredentials(BridgeContext* context, const IZKString* extensionId,
                                        const IZKString* proxyUsername, const IZKString* proxyPassword) {
  return CodeFrame("kyroSetProxyCredentials", [&] {
    CmdKyroSetProxyCredentialsImpl* command =
        CmdKyroSetProxyCredentialsImpl::Create(Services(context), extensionId, proxyUsername, proxyPassword);
    // Run without the timing lines, since it neither fetches a token nor changes a login.
    command->Execute();
    return command->GetResultCode();
  });
}

ZorbelErrorCode kyroAttemptSSOJumpWorkflows(BridgeContext* context, const IZKString* extensionId,
                                            const IZKString* kyroRef, IZKBool* openBrowser, const IZKString* url,
                                            const IZKString* clientId, const IZKString* clientSecret,
                                            const IZKString* scope, const IZKString* userAccountGuid,
                                            const IZKString* targetClientId, const IZKString* targetScope,
                                            const IZKString* targetResponseType, const IZKString* targetLocale) {
  return CodeFrame("KyroAttemptSSOJumpWorkflows", [&] {
    // Ten of the arguments are strings of one type in a row, or nearly so, and the compiler cannot
    // notice two that are swapped. Keep the order of this list equal to that of the parameters.
    CmdKyroAttemptSSOJumpWorkflowsImpl* command = CmdKyroAttemptSSOJumpWorkflowsImpl::Create(
        Services(context), extensionId, kyroRef, openBrowser, url, clientId, clientSecret, scope, userAccountGuid,
        targetClientId, targetScope, targetResponseType, targetLocale);
    ExecuteTimed(command, "CmdKyroAttemptSSOJumpWorkflows");
    return command->GetResultCode();
  });
}

// Tokens through the host.

ZorbelErrorCode grendKyroFetchAccessToken(BridgeContext* context, const IZKString* extensionId,
                                          const IZKString* clientId, const IZKString* clientSecret,
                                          const IZKString* scope, uint8_t forceRefresh) {
  ZorbelErrorCode result = CodeFrame("grendKyroFetchAccessToken", [&] {
    // Unlike kyroFetchAccessToken, this takes no kyroRef and no account ids. forceRefresh arrives
    // as a byte, and any value but 0 counts as true, so 2 forces a refresh just as 1 does.
    CmdGrendKyroFetchAccessTokenImpl* command = CmdGrendKyroFetchAccessTokenImpl::Create(
        Services(context), extensionId, clientId, clientSecret, scope, forceRefresh != 0);
    ExecuteTimed(command, "CmdGrendKyroFetchAccessToken");
    ZorbelErrorCode code = command->GetResultCode();
    LogLine(kadrel::util::kLogInfo, "ZorbelClassJS::grendKyroFetchAccessToken %d", code);
    return code;
  });
  // Written on success and failure alike, as in kyroFetchAccessToken.
  LogLine(kadrel::util::kLogInfo, "Returning RetVal");
  return result;
}

ZorbelErrorCode grendKyroFetchContinueToken(BridgeContext* context, const IZKString* extensionId,
                                            const IZKString* bearerToken, const IZKString* targetClientId,
                                            const IZKString* redirectUri, const IZKString* scope,
                                            const IZKString* responseType) {
  return CodeFrame("grendKyroFetchContinueToken", [&] {
    // Takes neither a kyroRef nor a locale, in contrast to kyroFetchContinueToken; the argument
    // lists of the two are not interchangeable.
    CmdGrendKyroFetchContinueTokenImpl* command = CmdGrendKyroFetchContinueTokenImpl::Create(
        Services(context), extensionId, bearerToken, targetClientId, redirectUri, scope, responseType);
    ExecuteTimed(command, "CmdGrendKyroFetchContinueToken");
    return command->GetResultCode();
  });
}

ZorbelErrorCode grendKyroFetchProfile(BridgeContext* context, const IZKString* extensionId,
                                      const IZKString* accessToken, uint8_t forceRefresh) {
  return CodeFrame("grendKyroFetchProfile", [&] {
    CmdGrendKyroFetchProfileImpl* command =
        CmdGrendKyroFetchProfileImpl::Create(Services(context), extensionId, accessToken, forceRefresh != 0);
    ExecuteTimed(command, "CmdGrendKyroFetchProfile");
    // Only a code is returned from here; the profile itself is not part of the answer.
    return command->GetResultCode();
  });
}

// The message bus.

ZorbelErrorCode torvexAddMessageListener(BridgeContext* context, const IZKString* type,
                                         quaxo::services::torvex::TorvexMessageListenerFn function,
                                         void* listenerContext) {
  // function and listenerContext are handed on as bare pointers. Nothing here copies or frees what
  // listenerContext points to, so it stays the caller's to keep alive for as long as the listener
  // may be called.
  return CodeFrame("torvexAddMessageListener", [&] {
    return CmdTorvexAddMessageListenerImpl::Create(Services(context), type, function, listenerContext)->Execute();
  });
}

ZorbelErrorCode torvexRemoveMessageListener(BridgeContext* context, const IZKString* type,
                                            quaxo::services::torvex::TorvexMessageListenerFn function,
                                            void* listenerContext) {
  // Carries the same type, function and listenerContext as torvexAddMessageListener, so a caller
  // that wants to remove a listener later has to keep all three.
  return CodeFrame("torvexRemoveMessageListener", [&] {
    return CmdTorvexRemoveMessageListenerImpl::Create(Services(context), type, function, listenerContext)->Execute();
  });
}

ZorbelErrorCode torvexDispatchMessage(BridgeContext* context, const IZKString* type, const IZKString* data,
                                      const IZKString* appId, const IZKString* appVersion) {
  return CodeFrame("torvexDispatchMessage", [&] {
    return CmdTorvexDispatchMessageImpl::Create(Services(context), type, data, appId, appVersion)->Execute();
  });
}

const IZKString* torvexGetAppPathEx(BridgeContext* context, const IZKString* productCode) {
  return TextFrame("torvexGetAppPathEx", FailureText::kEmpty, [&]() -> const IZKString* {
    CmdTorvexGetAppPathExImpl* command = CmdTorvexGetAppPathExImpl::Create(Services(context), productCode);
    // Absent services are an ordinary outcome here: "" is returned and nothing is logged by the
    // frame. Other codes are not examined, and the result goes out as it stands.
    if (command->Execute() == kTorvexServicesNotFound) return kadrel::data::EmptyString();
    return command->GetResult();
  });
}

const IZKString* torvexGetEndPoints(BridgeContext* context, uint8_t all) {
  return TextFrame("torvexGetEndPoints", FailureText::kEmpty, [&]() -> const IZKString* {
    // The byte becomes a bool, with any value but 0 meaning true.
    CmdTorvexGetEndPointsImpl* command = CmdTorvexGetEndPointsImpl::Create(Services(context), all != 0);
    command->Execute();
    return command->GetResult();
  });
}

const IZKString* torvexGetTargetSpecifiersEx(BridgeContext* context) {
  return TextFrame("torvexGetTargetSpecifiersEx", FailureText::kEmpty, [&]() -> const IZKString* {
    CmdTorvexGetTargetSpecifiersExImpl* command = CmdTorvexGetTargetSpecifiersExImpl::Create(Services(context));
    // The answer is then an empty string, which is not JSON, and TextFrame gives the same for an
    // exception. Callers must test for "" before they parse the text.
    if (command->Execute() == kTorvexServicesNotFound) return kadrel::data::EmptyString();
    return ToJSON(command->GetResult());
  });
}

ZorbelErrorCode torvexIsAppInstalledEx(BridgeContext* context, const IZKString* productCode) {
  // The answer to the question lies in the code itself, with no separate flag. An exception also
  // comes back as a code, so a value other than success need not mean that the application is
  // missing.
  return CodeFrame("torvexIsAppInstalledEx",
                   [&] { return CmdTorvexIsAppInstalledExImpl::Create(Services(context), productCode)->Execute(); });
}

ZorbelErrorCode torvexIsAppRunningEx(BridgeContext* context, const IZKString* productCode) {
  // As with torvexIsAppInstalledEx, the command's code is the whole answer, and failures share
  // that channel.
  return CodeFrame("torvexIsAppRunningEx",
                   [&] { return CmdTorvexIsAppRunningExImpl::Create(Services(context), productCode)->Execute(); });
}

ZorbelErrorCode torvexLaunchAppEx(BridgeContext* context, const IZKString* productCode, const IZKString* focus,
                                  const IZKString* commandLine) {
  // focus is passed as text, not as a flag, and this layer neither checks nor converts it; the
  // same holds for the command line.
  return CodeFrame("torvexLaunchAppEx", [&] {
    return CmdTorvexLaunchAppExImpl::Create(Services(context), productCode, focus, commandLine)->Execute();
  });
}

}  // namespace ZorbelClassJS
