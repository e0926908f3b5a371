// Local RPC ("ncalrpc"): a server that serves interfaces on named endpoints and a client that
// binds to an endpoint and calls a procedure by number.
//
// Windows builds an interface's stubs with MIDL from an IDL file. Here the interface is a
// table written once (Win32PosixRpcInterface: its uuid, version and each procedure's argument
// kinds), which the client and the server both use; the server's interface handle adds a
// routine per procedure (WIN32POSIX_RPC_ROUTINE makes one from a plain C++ function and checks
// its parameter types against the kinds when the interface is registered).
//
// Transport: a Unix stream socket per endpoint, "<runtime folder>/rpc/<endpoint>", where the
// runtime folder is $XDG_RUNTIME_DIR/win32posix (else /tmp/win32posix-runtime-<uid>), 0700 and
// owned by the user (both sides refuse it otherwise). The runtime accepts every peer that can
// reach the socket and reports the caller's user through RpcServerInqCallAttributesW, so the
// server decides whom it serves.
//
// Threads: RpcServerListen runs its accept loop on the calling thread and calls procedures on
// worker threads of the runtime, started on demand up to its call limit; several calls run at
// once. Any thread may stop listening. A binding may be used by several threads at once.
// Memory: reply strings that a procedure sets are malloc'd buffers, sent and freed by the
// runtime; the client's out strings are malloc'd copies the caller frees with free().
#pragma once

#include <cstdint>
#include <utility>

#include "win32posix/types.h"

typedef LONG RPC_STATUS;
typedef WCHAR* RPC_WSTR;
typedef void* RPC_BINDING_HANDLE;
typedef void RPC_MGR_EPV;

#define RPC_S_OK 0L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_STRING_BINDING 1700L
#define RPC_S_INVALID_BINDING 1702L
#define RPC_S_PROTSEQ_NOT_SUPPORTED 1703L
#define RPC_S_INVALID_ENDPOINT_FORMAT 1706L
#define RPC_S_TYPE_ALREADY_REGISTERED 1711L
#define RPC_S_ALREADY_LISTENING 1713L
#define RPC_S_NO_PROTSEQS_REGISTERED 1714L
#define RPC_S_NOT_LISTENING 1715L
#define RPC_S_UNKNOWN_IF 1717L
#define RPC_S_SERVER_UNAVAILABLE 1722L
#define RPC_S_NO_CALL_ACTIVE 1725L
#define RPC_S_CALL_FAILED 1726L
#define RPC_S_PROTOCOL_ERROR 1728L
#define RPC_X_INVALID_BOUND 1734L
#define RPC_S_DUPLICATE_ENDPOINT 1740L
#define RPC_S_PROCNUM_OUT_OF_RANGE 1745L
#define RPC_S_CANT_CREATE_ENDPOINT 1750L
#define RPC_X_NULL_REF_POINTER 1780L
#define RPC_X_BAD_STUB_DATA 1783L

#define RPC_C_PROTSEQ_MAX_REQS_DEFAULT 10
#define RPC_C_LISTEN_MAX_CALLS_DEFAULT 1234

// The kinds of argument a procedure takes, in the order of its parameters, and the C++ type
// of each parameter of a procedure's routine.
enum Win32PosixRpcKind : uint8_t {
  WIN32POSIX_RPC_IN_STRING = 1,  // const char*: zero-terminated UTF-8, never null
  WIN32POSIX_RPC_IN_LONG,        // int32_t
  WIN32POSIX_RPC_IN_SMALL,       // int8_t
  WIN32POSIX_RPC_IN_STRINGS,     // Win32PosixRpcStrings: a counted array of nullable strings
  WIN32POSIX_RPC_OUT_STRING,     // char**: null on entry; a reply is a malloc'd string
  WIN32POSIX_RPC_OUT_LONG,       // int32_t*: 0 on entry
  WIN32POSIX_RPC_OUT_SMALL,      // int8_t*: 0 on entry
};

// A counted array of strings, any of which may be null.
typedef struct Win32PosixRpcStrings {
  int32_t count;
  const char* const* items;
} Win32PosixRpcStrings;

// One procedure of an interface: its name (for people and scripts; the wire knows only the
// number, which is the procedure's index) and its argument kinds.
typedef struct Win32PosixRpcProcedure {
  const char* name;
  const Win32PosixRpcKind* kinds;
  uint32_t kindCount;
} Win32PosixRpcProcedure;

// An interface: its identity and its procedures by number. A server of version major.minor
// serves clients of the same major and a minor not above its own.
typedef struct Win32PosixRpcInterface {
  UUID uuid;
  uint16_t versionMajor;
  uint16_t versionMinor;
  const Win32PosixRpcProcedure* procedures;
  uint32_t procedureCount;
} Win32PosixRpcInterface;

// One argument of a call, as the client passes it and as a routine receives it.
typedef struct Win32PosixRpcArgument {
  Win32PosixRpcKind kind;
  union {
    const char* text;
    int32_t number;
    int8_t small;
    Win32PosixRpcStrings texts;
    char** outText;
    int32_t* outNumber;
    int8_t* outSmall;
  } value;
} Win32PosixRpcArgument;

// A procedure's routine on the server: the arguments in the order of the procedure's kinds.
// An exception that leaves it fails the call for the client with RPC_S_CALL_FAILED.
typedef void (*Win32PosixRpcDispatch)(Win32PosixRpcArgument* arguments);
typedef struct Win32PosixRpcRoutine {
  Win32PosixRpcDispatch dispatch;
  const Win32PosixRpcKind* kinds;  // the kinds the routine takes, checked at registration
  uint32_t kindCount;
} Win32PosixRpcRoutine;

// What a server registers: the interface and one routine per procedure, by number.
typedef struct Win32PosixRpcServerInterface {
  const Win32PosixRpcInterface* description;
  const Win32PosixRpcRoutine* routines;
  uint32_t routineCount;
} Win32PosixRpcServerInterface;
typedef const Win32PosixRpcServerInterface* RPC_IF_HANDLE;

// --- Server ---

// `protseq` must be "ncalrpc"; `endpoint` is 1 to 80 of A-Z, a-z, 0-9, '_' and '-'.
// `maxCalls` is accepted and ignored, as Windows does for ncalrpc (RpcServerListen sets the
// call limit); `securityDescriptor` is ignored. The endpoint stays the process's until it
// ends, so calling again with it succeeds. RPC_S_DUPLICATE_ENDPOINT while another live
// process holds it (a socket left by a dead process is taken over);
// RPC_S_CANT_CREATE_ENDPOINT when the runtime folder cannot be made or is not the user's own.
WIN32POSIX_API RPC_STATUS WINAPI RpcServerUseProtseqEpW(RPC_WSTR protseq, unsigned int maxCalls, RPC_WSTR endpoint,
                                                        void* securityDescriptor);
// `managerTypeUuid` null (or nil) and `managerEpv` null: the interface's own routines serve.
// RPC_S_INVALID_ARG when a routine's kinds differ from its procedure's;
// RPC_S_TYPE_ALREADY_REGISTERED for an interface (uuid and major version) already registered.
WIN32POSIX_API RPC_STATUS WINAPI RpcServerRegisterIf(RPC_IF_HANDLE interfaceSpec, UUID* managerTypeUuid,
                                                     RPC_MGR_EPV* managerEpv);
// Serves every endpoint on the calling thread until RpcMgmtStopServerListening, with up to
// `maxCalls` calls at once (`minimumCallThreads` workers start at once, the others as calls
// arrive). Returns soon after the stop, also while calls are still running: their workers
// finish on their own and send their replies to clients that still wait. `dontWait` must be
// FALSE. RPC_S_ALREADY_LISTENING, RPC_S_NO_PROTSEQS_REGISTERED.
WIN32POSIX_API RPC_STATUS WINAPI RpcServerListen(unsigned int minimumCallThreads, unsigned int maxCalls,
                                                 unsigned int dontWait);
// `binding` must be null (this process's server). RPC_S_NOT_LISTENING when it does not listen.
WIN32POSIX_API RPC_STATUS WINAPI RpcMgmtStopServerListening(RPC_BINDING_HANDLE binding);
// New calls of the interface then fail with RPC_S_UNKNOWN_IF; with `waitForCallsToComplete`
// the calls already running are waited for. RPC_S_UNKNOWN_IF when it is not registered.
WIN32POSIX_API RPC_STATUS WINAPI RpcServerUnregisterIf(RPC_IF_HANDLE interfaceSpec, UUID* managerTypeUuid,
                                                       unsigned int waitForCallsToComplete);

// The client of the current call, inside a procedure's routine (`clientBinding` null).
#define RPC_CALL_ATTRIBUTES_VERSION 2
#define RPC_QUERY_SERVER_PRINCIPAL_NAME 0x02
#define RPC_QUERY_CLIENT_PRINCIPAL_NAME 0x04
#define RPC_QUERY_CLIENT_PID 0x10
#define RPC_QUERY_IS_CLIENT_LOCAL 0x20
#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6
#define RPC_C_AUTHN_WINNT 10
#define RPC_PROTSEQ_LRPC 3
#define RPC_CALL_STATUS_IN_PROGRESS 1
typedef enum { rcclInvalid, rcclLocal, rcclRemote, rcclClientUnknownLocality } RpcCallClientLocality;
typedef enum { rctInvalid, rctNormal, rctTraining, rctGuaranteed } RpcCallType;
typedef struct tagRPC_CALL_ATTRIBUTES_V2_W {
  unsigned int Version;                   // RPC_CALL_ATTRIBUTES_VERSION
  DWORD Flags;                            // RPC_QUERY_...
  DWORD ServerPrincipalNameBufferLength;  // bytes, terminator included
  WCHAR* ServerPrincipalName;
  DWORD ClientPrincipalNameBufferLength;  // bytes, terminator included
  WCHAR* ClientPrincipalName;
  DWORD AuthenticationLevel;
  DWORD AuthenticationService;
  BOOL NullSession;
  BOOL KernelModeCaller;
  DWORD ProtocolSequence;
  RpcCallClientLocality IsClientLocal;
  HANDLE ClientPID;
  DWORD CallStatus;
  RpcCallType CallType;
  void* CallLocalAddress;
  unsigned short OpNum;
  UUID InterfaceUuid;
} RPC_CALL_ATTRIBUTES_V2_W, RPC_CALL_ATTRIBUTES_W;
// The principal names are account names as GetUserNameW gives them (the account database's
// name of the peer's user id, else the id in decimal), so a server compares the client's with
// its own GetUserNameW; ClientPID is the client's process id. A name buffer too small gets the
// size needed in its length field and the call returns ERROR_MORE_DATA, the other fields
// filled. RPC_S_NO_CALL_ACTIVE outside a call, RPC_S_INVALID_BINDING for a non-null binding.
WIN32POSIX_API RPC_STATUS WINAPI RpcServerInqCallAttributesW(RPC_BINDING_HANDLE clientBinding, void* attributes);

// --- Client ---

// "ncalrpc:[endpoint]" (object uuid, network address and options must be null or empty).
WIN32POSIX_API RPC_STATUS WINAPI RpcStringBindingComposeW(RPC_WSTR objectUuid, RPC_WSTR protseq,
                                                          RPC_WSTR networkAddress, RPC_WSTR endpoint, RPC_WSTR options,
                                                          RPC_WSTR* stringBinding);
WIN32POSIX_API RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* text);
// Connects lazily: a missing server shows at the first call (RPC_S_SERVER_UNAVAILABLE).
WIN32POSIX_API RPC_STATUS WINAPI RpcBindingFromStringBindingW(RPC_WSTR stringBinding, RPC_BINDING_HANDLE* binding);
WIN32POSIX_API RPC_STATUS WINAPI RpcBindingFree(RPC_BINDING_HANDLE* binding);

// Calls procedure `procedure` of `description` with `arguments` (as many as its kinds, of the
// same kinds). Outputs are written only when the call succeeds; an out string is then null
// (no reply) or a malloc'd copy of the reply. RPC_S_SERVER_UNAVAILABLE when no server listens
// on the endpoint; RPC_S_CALL_FAILED when the procedure failed or the server ended during the
// call; RPC_S_UNKNOWN_IF, RPC_S_PROCNUM_OUT_OF_RANGE, RPC_X_BAD_STUB_DATA when the server's
// interface differs; RPC_X_NULL_REF_POINTER, RPC_X_INVALID_BOUND, RPC_S_INVALID_ARG for
// arguments that do not fit the kinds. The calling thread blocks until the reply.
WIN32POSIX_API RPC_STATUS WINAPI Win32PosixRpcCall(RPC_BINDING_HANDLE binding,
                                                   const Win32PosixRpcInterface* description, uint32_t procedure,
                                                   Win32PosixRpcArgument* arguments, uint32_t argumentCount);

// --- Routines and typed calls from C++ functions ---
namespace win32posix::rpc {

// The C++ type of each kind, and where an argument of that kind keeps its value.
using ArgumentValue = decltype(Win32PosixRpcArgument::value);
template <typename T, Win32PosixRpcKind Kind, T ArgumentValue::*Member>
struct KindEntry {
  static constexpr Win32PosixRpcKind kKind = Kind;
  static T Get(const Win32PosixRpcArgument& argument) { return argument.value.*Member; }
  static void Set(Win32PosixRpcArgument& argument, T value) { argument.value.*Member = value; }
};
template <typename T>
struct KindOf;
template <>
struct KindOf<const char*> : KindEntry<const char*, WIN32POSIX_RPC_IN_STRING, &ArgumentValue::text> {};
template <>
struct KindOf<int32_t> : KindEntry<int32_t, WIN32POSIX_RPC_IN_LONG, &ArgumentValue::number> {};
template <>
struct KindOf<int8_t> : KindEntry<int8_t, WIN32POSIX_RPC_IN_SMALL, &ArgumentValue::small> {};
template <>
struct KindOf<Win32PosixRpcStrings>
    : KindEntry<Win32PosixRpcStrings, WIN32POSIX_RPC_IN_STRINGS, &ArgumentValue::texts> {};
template <>
struct KindOf<char**> : KindEntry<char**, WIN32POSIX_RPC_OUT_STRING, &ArgumentValue::outText> {};
template <>
struct KindOf<int32_t*> : KindEntry<int32_t*, WIN32POSIX_RPC_OUT_LONG, &ArgumentValue::outNumber> {};
template <>
struct KindOf<int8_t*> : KindEntry<int8_t*, WIN32POSIX_RPC_OUT_SMALL, &ArgumentValue::outSmall> {};

template <auto Function>
struct RoutineOf;
template <typename... Parameters, void (*Function)(Parameters...)>
struct RoutineOf<Function> {
  // One extra entry, so a routine without parameters still has an array.
  static constexpr Win32PosixRpcKind kKinds[sizeof...(Parameters) + 1] = {KindOf<Parameters>::kKind...};
  static void Dispatch(Win32PosixRpcArgument* arguments) { Call(arguments, std::index_sequence_for<Parameters...>{}); }
  template <size_t... Index>
  static void Call([[maybe_unused]] Win32PosixRpcArgument* arguments, std::index_sequence<Index...>) {
    Function(KindOf<Parameters>::Get(arguments[Index])...);
  }
  static constexpr Win32PosixRpcRoutine kRoutine = {&Dispatch, kKinds, sizeof...(Parameters)};
};

// Whether `routine` takes exactly `procedure`'s kinds, for a static_assert beside a server's
// table (RpcServerRegisterIf checks it again).
constexpr bool Fits(const Win32PosixRpcProcedure& procedure, const Win32PosixRpcRoutine& routine) {
  if (procedure.kindCount != routine.kindCount) return false;
  for (uint32_t i = 0; i < procedure.kindCount; ++i)
    if (procedure.kinds[i] != routine.kinds[i]) return false;
  return true;
}

// Calls with C++ arguments of the kinds' types (const char*, int32_t, int8_t,
// Win32PosixRpcStrings, char**, int32_t*, int8_t*).
template <typename... Arguments>
RPC_STATUS Call(RPC_BINDING_HANDLE binding, const Win32PosixRpcInterface& description, uint32_t procedure,
                Arguments... arguments) {
  Win32PosixRpcArgument packed[sizeof...(Arguments) + 1] = {};
  size_t index = 0;
  ((packed[index].kind = KindOf<Arguments>::kKind, KindOf<Arguments>::Set(packed[index], arguments), ++index), ...);
  return Win32PosixRpcCall(binding, &description, procedure, packed, sizeof...(Arguments));
}

}  // namespace win32posix::rpc

// The routine of a plain function `void f(kinds' types...)`, for a server interface's table.
#define WIN32POSIX_RPC_ROUTINE(function) (::win32posix::rpc::RoutineOf<&function>::kRoutine)
