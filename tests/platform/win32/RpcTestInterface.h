// A small RPC interface with a procedure for each argument kind and for the ways a call can
// end, served by the RPC tests and by their helper program (helpers/RpcPeer.cpp).
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "win32posix/win32.h"

namespace win32posix_test {

enum TestProcedure : uint32_t {
  kEcho,    // text, long, small -> the same three
  kPick,    // strings, index -> the string at index (none for a null one or a bad index), count
  kThrow,   // sets a reply, then throws
  kBlock,   // waits (at most 10 s) for BlockRelease(), replies "released"
  kCaller,  // -> the client's principal name and process id
  kNothing,
  kProcedureCount
};

inline constexpr Win32PosixRpcKind kEchoKinds[] = {WIN32POSIX_RPC_IN_STRING, WIN32POSIX_RPC_IN_LONG,
                                                   WIN32POSIX_RPC_IN_SMALL,  WIN32POSIX_RPC_OUT_STRING,
                                                   WIN32POSIX_RPC_OUT_LONG,  WIN32POSIX_RPC_OUT_SMALL};
inline constexpr Win32PosixRpcKind kPickKinds[] = {WIN32POSIX_RPC_IN_STRINGS, WIN32POSIX_RPC_IN_LONG,
                                                   WIN32POSIX_RPC_OUT_STRING, WIN32POSIX_RPC_OUT_LONG};
inline constexpr Win32PosixRpcKind kThrowKinds[] = {WIN32POSIX_RPC_IN_STRING, WIN32POSIX_RPC_OUT_STRING};
inline constexpr Win32PosixRpcKind kBlockKinds[] = {WIN32POSIX_RPC_OUT_STRING};
inline constexpr Win32PosixRpcKind kCallerKinds[] = {WIN32POSIX_RPC_OUT_STRING, WIN32POSIX_RPC_OUT_LONG};

inline constexpr Win32PosixRpcProcedure kTestProcedures[] = {
    {"Echo", kEchoKinds, 6},   {"Pick", kPickKinds, 4},     {"Throw", kThrowKinds, 2},
    {"Block", kBlockKinds, 1}, {"Caller", kCallerKinds, 2}, {"Nothing", nullptr, 0},
};

inline constexpr Win32PosixRpcInterface kTestInterface = {
    {0x5d1c8a3e, 0x41b2, 0x4c07, {0x9e, 0x11, 0x3a, 0x6f, 0x20, 0xd4, 0x7b, 0x95}},
    1,
    0,
    kTestProcedures,
    kProcedureCount};

inline char* CopyText(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::strcpy(copy, text);
  return copy;
}

inline void Echo(const char* text, int32_t number, int8_t small, char** outText, int32_t* outNumber, int8_t* outSmall) {
  *outText = CopyText(text);
  *outNumber = number;
  *outSmall = small;
}

inline void Pick(Win32PosixRpcStrings texts, int32_t index, char** outText, int32_t* count) {
  *count = texts.count;
  if (index >= 0 && index < texts.count && texts.items[index] != nullptr) *outText = CopyText(texts.items[index]);
}

inline void Throw(const char* text, char** outText) {
  *outText = CopyText(text);
  throw std::runtime_error(text);
}

// Manual-reset, so every blocked call ends once it is set.
inline HANDLE BlockEvent() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}
inline void BlockRelease() { SetEvent(BlockEvent()); }
// Set once a Block call runs.
inline HANDLE BlockEntered() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// How many Block calls have started.
inline std::atomic<int>& BlockEntries() {
  static std::atomic<int> entries{0};
  return entries;
}

inline void Block(char** outText) {
  ++BlockEntries();
  SetEvent(BlockEntered());
  if (WaitForSingleObject(BlockEvent(), 10000) == WAIT_OBJECT_0) *outText = CopyText("released");
}

inline void Caller(char** user, int32_t* pid) {
  WCHAR name[256] = {};
  RPC_CALL_ATTRIBUTES_V2_W attributes{};
  attributes.Version = RPC_CALL_ATTRIBUTES_VERSION;
  attributes.Flags = RPC_QUERY_CLIENT_PRINCIPAL_NAME | RPC_QUERY_CLIENT_PID;
  attributes.ClientPrincipalNameBufferLength = sizeof name;
  attributes.ClientPrincipalName = name;
  if (RpcServerInqCallAttributesW(nullptr, &attributes) != RPC_S_OK) throw std::runtime_error("no call attributes");
  std::string text;
  for (const WCHAR* at = name; *at != 0; ++at) text.push_back(static_cast<char>(*at));  // account names are ASCII here
  *user = CopyText(text.c_str());
  *pid = static_cast<int32_t>(reinterpret_cast<intptr_t>(attributes.ClientPID));
}

inline void Nothing() {}

inline constexpr Win32PosixRpcRoutine kTestRoutines[] = {
    WIN32POSIX_RPC_ROUTINE(Echo),  WIN32POSIX_RPC_ROUTINE(Pick),   WIN32POSIX_RPC_ROUTINE(Throw),
    WIN32POSIX_RPC_ROUTINE(Block), WIN32POSIX_RPC_ROUTINE(Caller), WIN32POSIX_RPC_ROUTINE(Nothing),
};
static_assert([] {
  for (uint32_t i = 0; i < kProcedureCount; ++i)
    if (!win32posix::rpc::Fits(kTestProcedures[i], kTestRoutines[i])) return false;
  return true;
}());
inline constexpr Win32PosixRpcServerInterface kTestServer = {&kTestInterface, kTestRoutines, kProcedureCount};

// A binding to `endpoint`; null when it cannot be made.
inline RPC_BINDING_HANDLE BindTo(const std::u16string& endpoint) {
  RPC_WSTR text = nullptr;
  RPC_BINDING_HANDLE binding = nullptr;
  std::u16string protseq = u"ncalrpc";
  if (RpcStringBindingComposeW(nullptr, protseq.data(), nullptr, const_cast<WCHAR*>(endpoint.c_str()), nullptr,
                               &text) != RPC_S_OK)
    return nullptr;
  if (RpcBindingFromStringBindingW(text, &binding) != RPC_S_OK) binding = nullptr;
  RpcStringFreeW(&text);
  return binding;
}

}  // namespace win32posix_test
