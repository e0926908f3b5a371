/*
 * Serves the requests that the engine makes by name with JSON parameters, either synchronously or
 * with a listener id. Guarded wraps both entry points and logs a failure instead of letting it
 * out. RunNamed matches the name, reads the members it needs and picks a route: a bridge command
 * run through a RequestFrame, a bus command executed on this worker after the map lock is dropped,
 * a command posted or sent to the owner, or a direct read from the extension. Routes differ in
 * what they answer when a parameter is missing or the extension is refused: false, empty text or
 * no reply.
 */
#include "Services/UI/HTML/Engine/NamedRequests.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Internal/Report.h"
#include "Services/Core/IServiceContext.h"
#include "Services/UI/HTML/Engine/EngineRequestFrame.h"
#include "Services/UI/HTML/Engine/OwnerCommands.h"
#include "Services/UI/Window/INativeWindow.h"
#include "Services/Zorbel/IProxyService.h"
#include "Utility/XmlEscape.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedCast.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/data/IZKBool.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/JSON.h"

namespace quaxo::services::ui::html {
namespace {

using kadrel::data::IZKMap;
using kadrel::data::IZKString;

// The parameter object; ZKIllegalArgument for text that is not JSON, ZKBadCast for another root.
const IZKMap* Parse(const char* params) {
  return kadrel::base::CheckedCast<const IZKMap>(kadrel::util::ParseJSON(kadrel::data::StringFromUTF8(params)));
}

// A null map reads as one without members, so a missing nested object needs no check of its own:
// without "event", Object gives null and the first String call on it returns false.
kadrel::IZKType* Member(const IZKMap* map, const char* key) {
  return map != nullptr ? map->Get(kadrel::data::StringFromUTF8(key)) : nullptr;
}

// Each reads a value of its JSON type; false (missing) for an absent one or one of another type.
bool String(const IZKMap* map, const char* key, std::string& out) {
  auto* value = dynamic_cast<const IZKString*>(Member(map, key));
  if (value == nullptr) return false;
  out = value->UTF8String();
  return true;
}

// Appends the values in the order of the keys, which is the order the bridge command receives them
// in, so reordering a key list changes the call. It stops at the first missing key with the
// earlier values already appended; callers use the vector only after true.
bool Strings(const IZKMap* map, std::initializer_list<const char*> keys, std::vector<std::string>& out) {
  for (const char* key : keys) {
    std::string value;
    if (!String(map, key, value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

// The return value tells whether the member is there, not what it holds: a member set to false
// returns true and writes false to out.
bool Boolean(const IZKMap* map, const char* key, bool& out) {
  auto* value = dynamic_cast<const kadrel::data::IZKBool*>(Member(map, key));
  if (value == nullptr) return false;
  out = value->Value();
  return true;
}

const IZKMap* Object(const IZKMap* map, const char* key) { return dynamic_cast<const IZKMap*>(Member(map, key)); }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Must be unsigned: where char is signed, the bytes of a multi-byte UTF-8 character are negative
  // and would be taken for control characters below 0x20.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // Room for the six characters of the escape and the terminator.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Result(bool value) { return value ? "{\"result\":true}" : "{\"result\":false}"; }

// A bridge request by its kind; false when it was refused and nothing ran.
bool RunBridgeRequest(const char* uid, BridgeCall call, std::vector<std::string> values, std::vector<uint8_t> flags,
                      kadrel::ZKRef<BridgeCommand>& command) {
  // True refuses a closing extension; RunDirect passes false to serve one as well.
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return false;
  BridgeCommand::Create(command.Out(), frame.Extension(), call, std::move(values), std::move(flags));
  RunBridge(frame, command.Get());
  return true;
}

// Runs on this worker with only the request lock held.
bool RunBusRequest(const char* uid, BridgeCall call, std::vector<std::string> values, std::vector<uint8_t> flags,
                   kadrel::ZKRef<BridgeCommand>& command, const char* missingLine) {
  RequestFrame frame(uid, true);
  if (frame.Extension() != nullptr)
    BridgeCommand::Create(command.Out(), frame.Extension(), call, std::move(values), std::move(flags));
  // The command is made before this point because the extension pointer is only good while the map
  // is locked. From here on the command's own reference keeps the extension alive, so Execute can
  // take its time without blocking the map.
  frame.UnlockMap();
  if (!command) {
    // Requests that pass no line, such as torvexDispatchMessage, are refused without a log entry.
    if (missingLine != nullptr)
      internal::Report(kadrel::util::kLogInfo, "Not able to access extension or quaxo::services::ui::html::%s",
                       missingLine);
    return false;
  }
  command->Execute();
  return true;
}

// Builds an owner command while the frame holds the extension and posts it. Nothing is read back
// and no reply is written, so the engine can't tell a refused request from one that was posted.
template <class Make>
void RunPostedOwnerCommand(const char* uid, Make make) {
  RequestFrame frame(uid, true);
  if (frame.Extension() == nullptr) return;
  kadrel::ZKRef<ICommand> command(make(frame.Extension()));
  RunPosted(frame, command.Get());
}

std::string ScaleFactorText(float value) {
  char text[32];
  // Drops trailing zeros: 1.0 gives 1 and 1.5 gives 1.5, with at most six significant digits.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string ProxyCredentialsXml(HtmlExtension* extension) {
  kadrel::ZKRef<core::IServiceContext> context;
  extension->GetServiceContext(context.Out());
  auto* proxy = context ? core::GetServiceAs<zorbel::IProxyService>(context.Get()) : nullptr;
  std::string user;
  std::string password;
  const bool received = proxy != nullptr && proxy->GetProxyCredentials(user, password);
  // A failed call may have filled one of the texts already; a false result must not go out with
  // half an answer.
  if (!received) user.clear(), password.clear();
  // Another bus participant's answer may carry markup: both texts go in escaped.
  auto escaped = [](const std::string& text) {
    return std::string(quaxo::utility::XmlEscape(kadrel::data::StringFromUTF8(text.c_str()))->UTF8String());
  };
  return std::string("<proxyCredentials><result>") + (received ? "true" : "false") + "</result><username>" +
         escaped(user) + "</username><password>" + escaped(password) + "</password></proxyCredentials>";
}

// The direct reads: on this worker with both locks held, also for a closing extension.
bool RunDirect(const char* uid, const std::string& name, std::string& reply) {
  RequestFrame frame(uid, false);
  HtmlExtension* extension = frame.Extension();
  if (extension == nullptr) return false;
  if (name == "getScaleFactor") {
    window::INativeWindow* native = extension->GetNativeWindow();
    // A scale factor of 0 tells the engine that there is no native window.
    reply = native != nullptr ? ScaleFactorText(native->GetScaleFactor()) : "0";
  } else if (name == "getBundleId") {
    ZorbelExtensionData data{};
    extension->GetExtensionData(&data);
    // The structure starts zeroed, so a bundle id that was not filled in is null here, and
    // assigning null to a std::string is undefined.
    reply = data.bundleId != nullptr ? data.bundleId : "";
  } else if (name == "isWindowVisible") {
    reply = extension->IsWindowVisible() ? "true" : "false";
  } else {
    // Reached by getProxyCredentials, the last of the four names RunNamed lets through. A new
    // direct read needs its own branch above, or it would be answered with the credentials.
    reply = ProxyCredentialsXml(extension);
  }
  return true;
}

struct TextRow {
  const char* name;
  BridgeCall call;
};
// Requests that take no parameters and reply with the command's text. Their params are never
// parsed, so text that is not JSON does not stop them.
constexpr TextRow kPlainTextRequests[] = {
    {"getHostEnvironment", BridgeCall::getHostEnvironment},
    {"getHostCapabilities", BridgeCall::getHostCapabilities},
    {"getNetworkPreferences", BridgeCall::getNetworkPreferences},
    {"initResourceBundle", BridgeCall::initResourceBundle},
    {"dumpInstallationInfo", BridgeCall::dumpInstallationInfo},
};

// The requests whose parameters carry a password, a client secret or a token.
bool CarriesSecret(const std::string& name) {
  // Guarded writes the parameters of a failed request to the log unless its name is listed here,
  // so a new request that carries a secret has to be added.
  static const char* const kNames[] = {
      "kyroSetProxyCredentials",     "kyroFetchAccessToken",  "grendKyroFetchAccessToken",  "kyroFetchContinueToken",
      "grendKyroFetchContinueToken", "grendKyroFetchProfile", "kyroAttemptSSOJumpWorkflows"};
  for (const char* secret : kNames)
    if (name == secret) return true;
  return false;
}

// A code-replying identity request: {"result":true} only when its command ran and answered 0.
// The start value is the command's own 38, so a refused request answers false.
void CodeReply(const char* uid, BridgeCall call, std::vector<std::string> values, std::vector<uint8_t> flags,
               char** reply) {
  kadrel::ZKRef<BridgeCommand> command;
  ZorbelErrorCode code = ZorbelErrorCode_internalError;
  if (RunBridgeRequest(uid, call, std::move(values), std::move(flags), command)) code = command->GetCodeResult();
  SetReply(reply, Result(code == ZorbelErrorCode_success));
}

// On a refusal the reply stays as the caller passed it, unlike CodeReply, which answers false.
void TextReply(const char* uid, BridgeCall call, std::vector<std::string> values, char** reply) {
  kadrel::ZKRef<BridgeCommand> command;
  if (RunBridgeRequest(uid, call, std::move(values), {}, command)) SetReply(reply, command->GetTextResult());
}

void NoReply(const char* uid, BridgeCall call, std::vector<std::string> values, std::vector<uint8_t> flags = {}) {
  kadrel::ZKRef<BridgeCommand> command;
  RunBridgeRequest(uid, call, std::move(values), std::move(flags), command);
}

// Compares the name against one branch after another; a matching branch returns, and an unknown
// name falls off the end without a reply. A required member that is absent or of the wrong JSON
// type ends the request before its command is made.
void RunNamed(const char* uid, const std::string& name, const char* params, char** reply) {
  for (const TextRow& row : kPlainTextRequests)
    if (name == row.name) return TextReply(uid, row.call, {}, reply);
  std::vector<std::string> v;
  if (name == "closeExtension") return CloseFromEngine(uid);
  if (name == "getSystemPath") {
    if (Strings(Parse(params), {"pathType"}, v)) TextReply(uid, BridgeCall::getSystemPath, v, reply);
    return;
  }
  if (name == "dispatchEvent") {
    const IZKMap* event = Object(Parse(params), "event");
    std::string type, scope, appId = "Unknown", extensionId = "Unknown", data;
    if (!String(event, "type", type) || !String(event, "scope", scope)) return;
    // These three are optional: String writes only when it finds a value, so an absent id stays
    // "Unknown" and absent data stays empty.
    String(event, "appId", appId);
    String(event, "extensionId", extensionId);
    String(event, "data", data);
    kadrel::ZKRef<BridgeCommand> command;
    // When the request is refused, command stays null, so ran must be tested before the result is
    // read. The same order matters in the branches below.
    bool ran = RunBridgeRequest(uid, BridgeCall::dispatchEvent, {type, scope, appId, extensionId, data}, {}, command);
    return SetReply(reply, Result(ran && command->GetYesNoResult()));
  }
  if (name == "requestOpenExtension") {
    const IZKMap* map = Parse(params);
    std::string extensionId, startupParams;
    if (!String(map, "extensionId", extensionId)) return;
    String(map, "startupParams", startupParams);
    return RequestOpenExtension(uid, extensionId.c_str(), startupParams.c_str());
  }
  if (name == "getExtensions") {
    std::string ids;
    // The return value is ignored on purpose: absent ids are passed on as an empty string instead
    // of ending the request.
    String(Parse(params), "extensionIds", ids);
    return TextReply(uid, BridgeCall::getExtensions, {ids}, reply);
  }
  if (name == "kyroConnect") return TextReply(uid, BridgeCall::kyroConnect, {}, reply);
  if (name == "kyroDisconnect") {
    if (Strings(Parse(params), {"kyroRef"}, v)) NoReply(uid, BridgeCall::kyroDisconnect, v);
    return;
  }
  if (name == "kyroFetchAccounts") {
    if (Strings(Parse(params), {"kyroRef", "clientId"}, v)) TextReply(uid, BridgeCall::kyroFetchAccounts, v, reply);
    return;
  }
  if (name == "kyroFetchAccessToken") {
    if (Strings(Parse(params),
                {"kyroRef", "clientId", "clientSecret", "userAccountGuid", "serviceAccountGuid", "scope"}, v))
      NoReply(uid, BridgeCall::kyroFetchAccessToken, v);
    return;
  }
  if (name == "grendKyroFetchAccessToken") {
    const IZKMap* map = Parse(params);
    bool force = false;
    // Both flags and texts are required, so a request without forceRefresh runs nothing. The
    // boolean travels as a byte of 0 or 1 beside the text values.
    if (Strings(map, {"clientId", "clientSecret", "scope"}, v) && Boolean(map, "forceRefresh", force))
      NoReply(uid, BridgeCall::grendKyroFetchAccessToken, v, {static_cast<uint8_t>(force)});
    return;
  }
  if (name == "kyroSetProxyCredentials") {
    if (Strings(Parse(params), {"proxyUsername", "proxyPassword"}, v))
      NoReply(uid, BridgeCall::kyroSetProxyCredentials, v);
    return;
  }
  if (name == "getCurrentKyroUserId") return TextReply(uid, BridgeCall::getCurrentKyroUserId, {}, reply);

  // One row for each bus request: the string members it requires, in the order of the command's
  // values, and the name that the refusal log line shows.
  struct BusRow {
    const char* name;
    BridgeCall call;
    std::initializer_list<const char*> keys;
    const char* missingLine;
  };
  // Keys are read as strings, so torvexLaunchAppEx needs focus as a JSON string; a JSON true
  // counts as missing and nothing is launched.
  static const BusRow kBusRequests[] = {
      {"torvexGetTargetSpecifiersEx",
       BridgeCall::torvexGetTargetSpecifiersEx,
       {},
       "TorvexGetTargetSpecifiersExCommand"},
      {"torvexLaunchAppEx",
       BridgeCall::torvexLaunchAppEx,
       {"productQADICodeSpecifier", "focus", "cmdLine"},
       "TorvexLaunchAppExCommand"},
      {"torvexIsAppRunningEx", BridgeCall::torvexIsAppRunningEx, {"productQADICodeSpecifier"}, "TorvexIsAppRunningEx"},
      {"torvexIsAppInstalledEx",
       BridgeCall::torvexIsAppInstalledEx,
       {"productQADICodeSpecifier"},
       "TorvexIsAppInstalledEx"},
      {"torvexGetAppPathEx", BridgeCall::torvexGetAppPathEx, {"productQADICodeSpecifier"}, "TorvexGetAppPathEx"},
  };
  for (const BusRow& row : kBusRequests) {
    if (name != row.name) continue;
    // A row without keys skips the parse, so torvexGetTargetSpecifiersEx accepts whatever params
    // it is given.
    if (row.keys.size() > 0 && !Strings(Parse(params), row.keys, v)) return;
    kadrel::ZKRef<BridgeCommand> command;
    bool ran = RunBusRequest(uid, row.call, v, {}, command, row.missingLine);
    // The reply after a refusal depends on the call: target specifiers leave the reply untouched,
    // the app path answers {"result":""} and the two checks and the launch answer
    // {"result":false}.
    if (row.call == BridgeCall::torvexGetTargetSpecifiersEx) {
      if (ran) SetReply(reply, command->GetTextResult());
    } else if (row.call == BridgeCall::torvexGetAppPathEx) {
      SetReply(reply, "{\"result\":" + JsonString(ran ? command->GetTextResult() : "") + "}");
    } else {
      SetReply(reply, Result(ran && command->GetYesNoResult()));
    }
    return;
  }
  if (name == "torvexDispatchMessage") {
    if (!Strings(Object(Parse(params), "torvexMessage"), {"type", "data", "appId", "appVersion"}, v)) return;
    kadrel::ZKRef<BridgeCommand> command;
    bool ran = RunBusRequest(uid, BridgeCall::torvexDispatchMessage, v, {}, command, nullptr);
    return SetReply(reply, Result(ran && command->GetYesNoResult()));
  }
  if (name == "torvexGetEndPoints" || name == "torvexGetSelfEndPoint") {
    kadrel::ZKRef<BridgeCommand> command;
    // One bridge call serves both names; the flag is 1 for torvexGetEndPoints and 0 for
    // torvexGetSelfEndPoint.
    uint8_t all = name == "torvexGetEndPoints" ? 1 : 0;
    if (RunBusRequest(uid, BridgeCall::torvexGetEndPoints, {}, {all}, command, nullptr))
      SetReply(reply, command->GetTextResult());
    return;
  }
  // The parameter text goes to the command as it came, without a parse, so bad JSON is not noticed
  // in this branch.
  if (name == "setPanelFlyoutMenu") return NoReply(uid, BridgeCall::setPanelMenu, {params});
  if (name == "updatePanelMenuItem") {
    // Here the frame comes before the parse: a refused extension returns without its parameters
    // being read, and the frame stays held until the command has been sent.
    RequestFrame frame(uid, true);
    if (frame.Extension() == nullptr) return;
    const IZKMap* map = Parse(params);
    std::string label;
    bool enabled = false, checked = false;
    if (!String(map, "menuItemLabel", label) || !Boolean(map, "enabled", enabled) || !Boolean(map, "checked", checked))
      return;
    kadrel::ZKRef<BridgeCommand> command;
    BridgeCommand::Create(command.Out(), frame.Extension(), BridgeCall::updatePanelMenuItem, {label},
                          {static_cast<uint8_t>(enabled), static_cast<uint8_t>(checked)});
    return RunSent(frame, command.Get());
  }
  if (name == "kyroConnectWithEndpoint") {
    if (!Strings(Parse(params), {"kyroEndpoint"}, v)) return;
    kadrel::ZKRef<BridgeCommand> command;
    bool ran = RunBridgeRequest(uid, BridgeCall::kyroConnectWithEndpoint, v, {}, command);
    // The text is quoted twice: abc is first put in quotes, then JsonString escapes those, giving
    // {"result":"\"abc\""}. Parsing the reply once therefore yields a string that still has its
    // quotes; a refused request yields a pair of quotes with nothing between.
    return SetReply(reply, "{\"result\":" + JsonString("\"" + (ran ? command->GetTextResult() : "") + "\"") + "}");
  }
  if (name == "kyroFetchContinueToken") {
    // A missing parameter leaves the reply unset, whereas a refused or failed run answers
    // {"result":false}.
    if (Strings(Parse(params),
                {"kyroRef", "bearerToken", "targetClientId", "redirectUri", "scope", "responseType", "locale"}, v))
      CodeReply(uid, BridgeCall::kyroFetchContinueToken, v, {}, reply);
    return;
  }
  if (name == "grendKyroFetchContinueToken") {
    if (Strings(Parse(params), {"bearerToken", "targetClientId", "redirectUri", "scope", "responseType"}, v))
      CodeReply(uid, BridgeCall::grendKyroFetchContinueToken, v, {}, reply);
    return;
  }
  if (name == "grendKyroFetchProfile") {
    const IZKMap* map = Parse(params);
    bool force = false;
    if (Strings(map, {"accessToken"}, v) && Boolean(map, "forceRefresh", force))
      CodeReply(uid, BridgeCall::grendKyroFetchProfile, v, {static_cast<uint8_t>(force)}, reply);
    return;
  }
  if (name == "getScaleFactor" || name == "getBundleId" || name == "isWindowVisible" || name == "getProxyCredentials") {
    std::string text;
    // The text goes out as it is, without the {"result":...} wrapping: isWindowVisible replies
    // with a bare true or false.
    if (RunDirect(uid, name, text)) SetReply(reply, text);
    return;
  }
  if (name == "setVerificationResult") {
    const IZKMap* map = Parse(params);
    bool isSigned = false, isNorvane = false;
    if (!Boolean(map, "isSigned", isSigned) || !Boolean(map, "isNorvaneExtension", isNorvane)) return;
    // Capturing by reference works because the lambda is called before RunPostedOwnerCommand
    // returns. The posted command may run after these locals are gone and relies on the values
    // copied when it was created.
    return RunPostedOwnerCommand(uid, [&](HtmlExtension* extension) {
      SetVerificationResultCommand* command = nullptr;
      SetVerificationResultCommand::Create(&command, extension, isSigned, isNorvane);
      return static_cast<ICommand*>(command);
    });
  }
  if (name == "kyroLogoutUser") {
    if (Strings(Parse(params), {"kyroRef", "userAccountGuid", "clientId"}, v))
      CodeReply(uid, BridgeCall::kyroLogoutUser, v, {}, reply);
    return;
  }
  if (name == "kyroFetchUserProfileData") {
    if (Strings(Parse(params), {"kyroRef", "userAccountGuid"}, v))
      TextReply(uid, BridgeCall::kyroFetchUserProfileData, v, reply);
    return;
  }
  if (name == "setWindowTitle") {
    return RunPostedOwnerCommand(uid, [&](HtmlExtension* extension) {
      SetWindowTitleCommand* command = nullptr;
      // As with setPanelFlyoutMenu, the raw parameter text is passed on and not parsed here.
      SetWindowTitleCommand::Create(&command, extension, params);
      return static_cast<ICommand*>(command);
    });
  }
  if (name == "getWindowTitle") {
    RequestFrame frame(uid, true);
    if (frame.Extension() == nullptr) return;
    kadrel::ZKRef<GetWindowTitleCommand> command;
    GetWindowTitleCommand::Create(command.Out(), frame.Extension());
    // Sent, not posted as setWindowTitle is, because the title is read right after. If the command
    // did not run, its text is still empty and that is the reply.
    RunSent(frame, command.Get());
    return SetReply(reply, command->GetTextResult());
  }
  if (name == "kyroAttemptSSOJumpWorkflows") {
    // Written first so that a missing member or a parse failure below still answers false;
    // CodeReply replaces it once all members are present.
    SetReply(reply, Result(false));
    const IZKMap* map = Parse(params);
    std::string openBrowser;
    // The variable holds kyroRef for a moment, so that it becomes the first value, and is then
    // overwritten with the real openBrowser. With the nine members read below, the command gets
    // ten texts.
    if (!String(map, "kyroRef", openBrowser)) return;
    v.push_back(openBrowser);
    if (!String(map, "openBrowser", openBrowser)) return;
    if (!Strings(map,
                 {"url", "clientId", "clientSecret", "scope", "userAccountGuid", "targetClientId", "targetScope",
                  "targetResponseType", "targetLocale"},
                 v))
      return;
    // openBrowser is a JSON string and goes in as a flag, not among the texts: exactly "true"
    // gives 1, any other text gives 0.
    return CodeReply(uid, BridgeCall::kyroAttemptSSOJumpWorkflows, v, {static_cast<uint8_t>(openBrowser == "true")},
                     reply);
  }
}

// Runs the body so that no exception of it reaches the engine; a failure leaves one log line and
// whatever reply had been set by then. The most specific handler stands first, and the last one
// takes what has no message.
template <class Body>
void Guarded(const char* procedure, const char* fName, const char* params, Body body) {
  const char* logged = CarriesSecret(fName) ? "" : params;
  try {
    body();
  } catch (const kadrel::base::IZKException& failure) {
    // May be null, and a null must not reach the %s below.
    const IZKString* message = failure.Message();
    internal::Report(kadrel::util::kLogError, "%s - fName: %s, params:%s, exception:(%s)", procedure, fName, logged,
                     message != nullptr ? message->UTF8String() : "");
  } catch (const std::exception& failure) {
    internal::Report(kadrel::util::kLogError, "%s - fName: %s, params:%s, exception:(%s)", procedure, fName, logged,
                     failure.what());
  } catch (...) {
    internal::Report(kadrel::util::kLogError, "%s - fName: %s, params:%s, exception:(unknown)", procedure, fName,
                     logged);
  }
}

}  // namespace

// Sets no reply in advance, so a request that ends early or throws can leave the reply exactly as
// the engine passed it.
void InvokeSync(const char* uid, const char* fName, const char* params, char** reply) {
  Guarded("invokeSync", fName, params, [&] {
    kadrel::base::AutoReleasePoolScope pool;
    RunNamed(uid, fName, params, reply);
  });
}

void InvokeAsync(const char* uid, const char* fName, const char* params, const char* listenerId, char** reply) {
  // Comes before anything that can fail: an unknown name, a missing member or an exception then
  // leaves an empty reply.
  SetReply(reply, "");
  Guarded("invokeAsync", fName, params, [&] {
    kadrel::base::AutoReleasePoolScope pool;
    const std::string name = fName;
    if (name == "evalScript") {
      std::string script;
      if (!String(Parse(params), "script", script)) return;
      // The reply remains the empty one set above; the listener id goes along with the script.
      return RunScriptRequest(uid, script.c_str(), listenerId);
    }
    // Has no initial value because each branch either sets it or returns. Unknown names leave
    // here, before their parameters are parsed.
    ListenerCall call;
    if (name == "addEventListener")
      call = ListenerCall::addEventListener;
    else if (name == "removeEventListener")
      call = ListenerCall::removeEventListener;
    else if (name == "torvexAddMessageListener")
      call = ListenerCall::torvexAddMessageListener;
    else if (name == "torvexRemoveMessageListener")
      call = ListenerCall::torvexRemoveMessageListener;
    else
      return;
    std::string type;
    if (!String(Parse(params), "type", type)) return;
    // A refused request ran nothing: its bool stays false, and that is the reply.
    bool result = false;
    RunListenerRequest(uid, call, type.c_str(), listenerId, result);
    SetReply(reply, Result(result));
  });
}

}  // namespace quaxo::services::ui::html
