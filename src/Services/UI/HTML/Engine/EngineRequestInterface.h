// The engine request interface: the one local RPC interface through which every HTML engine
// process reaches its host. Its identity and the argument kinds of its 28 procedures, by
// number, are written here once; the host's request server registers routines against this
// table and engines call through it, so both ends always agree on the bytes of a call.
//
// Every procedure takes the caller's instance uid first. In strings are UTF-8 and never null;
// a reply string is set by the host's routine as a malloc'd buffer (or left null: no reply);
// an out small is a boolean (1 true, 0 false); an out long is a result code or 0. The
// procedures' work is not here: only what travels.
#pragma once

#include <cstdint>

#include "win32posix/rpc.h"

namespace quaxo::services::ui::html {

// Procedure numbers; the wire knows a procedure only by its number and its kinds.
enum class EngineProcedure : uint32_t {
  initContent = 0,
  reservedRequest = 1,
  evalScript = 2,
  getHostEnvironment = 3,
  getSystemPath = 4,
  getHostCapabilities = 5,
  dispatchEvent = 6,
  addEventListener = 7,
  removeEventListener = 8,
  requestOpenExtension = 9,
  getExtensions = 10,
  getNetworkPreferences = 11,
  initResourceBundle = 12,
  dumpInstallationInfo = 13,
  kyroConnect = 14,
  kyroDisconnect = 15,
  kyroFetchAccounts = 16,
  kyroFetchAccessToken = 17,
  grendKyroFetchAccessToken = 18,
  grendKyroFetchProfile = 19,
  kyroSetProxyCredentials = 20,
  reservedProcedure21 = 21,  // six strings after the uid and an out long, never used
  closeExtension = 22,
  getCurrentKyroUserId = 23,
  resizeContent = 24,
  invokeSync = 25,
  invokeAsync = 26,
  openURLInDefaultBrowser = 27,
};
inline constexpr uint32_t kEngineProcedureCount = 28;

namespace engine_request_kinds {
// One letter a kind, so that each procedure's row of kinds reads as its signature.
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr Win32PosixRpcKind S = WIN32POSIX_RPC_IN_STRING;
inline constexpr Win32PosixRpcKind L = WIN32POSIX_RPC_IN_LONG;
inline constexpr Win32PosixRpcKind B = WIN32POSIX_RPC_IN_SMALL;
inline constexpr Win32PosixRpcKind A = WIN32POSIX_RPC_IN_STRINGS;
inline constexpr Win32PosixRpcKind Reply = WIN32POSIX_RPC_OUT_STRING;
inline constexpr Win32PosixRpcKind OutLong = WIN32POSIX_RPC_OUT_LONG;
inline constexpr Win32PosixRpcKind OutSmall = WIN32POSIX_RPC_OUT_SMALL;
// NOLINTEND(readability-identifier-naming)

inline constexpr Win32PosixRpcKind kUid[] = {S};
inline constexpr Win32PosixRpcKind kUidReply[] = {S, Reply};
inline constexpr Win32PosixRpcKind kUidTextReply[] = {S, S, Reply};
inline constexpr Win32PosixRpcKind kUidTwoTexts[] = {S, S, S};
inline constexpr Win32PosixRpcKind kUidText[] = {S, S};
inline constexpr Win32PosixRpcKind kDispatchEvent[] = {S, A, OutSmall};  // count and fields in one argument
inline constexpr Win32PosixRpcKind kListener[] = {S, S, S, OutSmall};    // type, listenerId
inline constexpr Win32PosixRpcKind kUidTwoTextsLong[] = {S, S, S, OutLong};
inline constexpr Win32PosixRpcKind kUidTextLong[] = {S, S, OutLong};
inline constexpr Win32PosixRpcKind kUidTwoTextsReply[] = {S, S, S, Reply};
inline constexpr Win32PosixRpcKind kUidSixTextsLong[] = {S, S, S, S, S, S, S, OutLong};
inline constexpr Win32PosixRpcKind kGrendAccessToken[] = {S, S,      S, S,
                                                          B, OutLong};    // clientId, clientSecret, scope, forceRefresh
inline constexpr Win32PosixRpcKind kGrendProfile[] = {S, S, B, OutLong};  // accessToken, forceRefresh
inline constexpr Win32PosixRpcKind kResizeContent[] = {S, L, L};          // width, height
inline constexpr Win32PosixRpcKind kInvokeAsync[] = {S, S, S, S, Reply};  // fName, params, listenerId
}  // namespace engine_request_kinds

inline constexpr Win32PosixRpcProcedure kEngineProcedures[kEngineProcedureCount] = {
    {"initContent", engine_request_kinds::kUid, 1},
    {"reservedRequest", engine_request_kinds::kUid, 1},
    {"evalScript", engine_request_kinds::kUidTwoTexts, 3},  // script, callbackId
    {"getHostEnvironment", engine_request_kinds::kUidReply, 2},
    {"getSystemPath", engine_request_kinds::kUidTextReply, 3},  // pathType
    {"getHostCapabilities", engine_request_kinds::kUidReply, 2},
    {"dispatchEvent", engine_request_kinds::kDispatchEvent, 3},
    {"addEventListener", engine_request_kinds::kListener, 4},
    {"removeEventListener", engine_request_kinds::kListener, 4},
    {"requestOpenExtension", engine_request_kinds::kUidTwoTextsLong, 4},  // extensionId, startupParams
    {"getExtensions", engine_request_kinds::kUidTextReply, 3},            // extensionIds
    {"getNetworkPreferences", engine_request_kinds::kUidReply, 2},
    {"initResourceBundle", engine_request_kinds::kUidReply, 2},
    {"dumpInstallationInfo", engine_request_kinds::kUidReply, 2},
    {"kyroConnect", engine_request_kinds::kUidReply, 2},
    {"kyroDisconnect", engine_request_kinds::kUidTextLong, 3},          // kyroRef
    {"kyroFetchAccounts", engine_request_kinds::kUidTwoTextsReply, 4},  // kyroRef, clientId
    // kyroRef, clientId, clientSecret, userAccountGuid, serviceAccountGuid, scope
    {"kyroFetchAccessToken", engine_request_kinds::kUidSixTextsLong, 8},
    {"grendKyroFetchAccessToken", engine_request_kinds::kGrendAccessToken, 6},
    {"grendKyroFetchProfile", engine_request_kinds::kGrendProfile, 4},
    {"kyroSetProxyCredentials", engine_request_kinds::kUidTwoTextsLong, 4},  // proxyUsername, proxyPassword
    {"reservedProcedure21", engine_request_kinds::kUidSixTextsLong, 8},
    {"closeExtension", engine_request_kinds::kUid, 1},
    {"getCurrentKyroUserId", engine_request_kinds::kUidReply, 2},
    {"resizeContent", engine_request_kinds::kResizeContent, 3},
    {"invokeSync", engine_request_kinds::kUidTwoTextsReply, 4},  // fName, params
    {"invokeAsync", engine_request_kinds::kInvokeAsync, 5},
    {"openURLInDefaultBrowser", engine_request_kinds::kUidText, 2},  // url
};

// uuid 116c4e27-fc1c-4174-9772-872ae84cb8a1, version 1.0.
inline constexpr Win32PosixRpcInterface kEngineRequestInterface = {
    {0x116c4e27, 0xfc1c, 0x4174, {0x97, 0x72, 0x87, 0x2a, 0xe8, 0x4c, 0xb8, 0xa1}},
    1,
    0,
    kEngineProcedures,
    kEngineProcedureCount,
};

inline constexpr uint32_t ProcedureNumber(EngineProcedure procedure) { return static_cast<uint32_t>(procedure); }

}  // namespace quaxo::services::ui::html
