// The bytes of local RPC calls and replies: what a client sends and a server reads, and back.
// Both ends read bytes another process wrote, so every reader checks every length and kind
// against what is left and refuses anything else; none of them trusts the peer.
//
// A message travels as a 4-byte little-endian length and that many bytes (at most
// kMaxMessageBytes). A call: magic "ZRPC", interface uuid (16), version major and minor (2 + 2),
// procedure number (4), the kind count (1) and the kinds (one byte each, outputs included),
// then the value of each input in order: a string as its length (4) and bytes (no zero byte);
// a long (4); a small (1); a string array as its count (4) and, per item, 0 (null) or 1 and a
// string. A reply: magic "ZRPR", status (4) and, when the status is 0, the value of each output
// in order: a string as 0 (null) or 1 and a string; a long (4); a small (1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32posix/rpc.h"

namespace win32posix::rpc {

inline constexpr size_t kMaxMessageBytes = 64u << 20;
// The endpoints' sockets and locks live in this folder of the runtime folder.
inline constexpr char kEndpointFolder[] = "rpc";
inline constexpr size_t kMaxKinds = 64;

// A call as read by the server, holding its inputs; Arguments() points into it.
struct DecodedCall {
  UUID uuid{};
  uint16_t versionMajor = 0;
  uint16_t versionMinor = 0;
  uint32_t procedure = 0;
  std::vector<Win32PosixRpcKind> kinds;
  // Per argument, what it holds (unused parts stay empty).
  struct Value {
    std::string text;
    int32_t number = 0;
    int8_t small = 0;
    std::vector<std::optional<std::string>> texts;
  };
  std::vector<Value> values;
};

// Outputs of a call, on the server (filled by the routine) and on the client (read from a reply).
struct CallOutputs {
  std::vector<char*> texts;  // per out string; malloc'd or null
  std::vector<int32_t> numbers;
  std::vector<int8_t> smalls;
};

bool IsKnownKind(uint8_t kind);
bool IsOutputKind(Win32PosixRpcKind kind);

// Checks `arguments` against `procedure`'s kinds before they are sent: RPC_S_OK or the status
// the call fails with.
RPC_STATUS CheckArguments(const Win32PosixRpcProcedure& procedure, const Win32PosixRpcArgument* arguments,
                          uint32_t count);
// The call's body (without the length prefix) appended to `out`.
void EncodeCall(const Win32PosixRpcInterface& description, uint32_t procedure, const Win32PosixRpcArgument* arguments,
                uint32_t count, std::vector<uint8_t>* out);
// False for bytes that are not one whole call.
bool DecodeCall(const uint8_t* data, size_t size, DecodedCall* call);
// The routine's arguments for `call`: inputs pointing into it, outputs into `outputs` (sized
// here, all null and 0).
std::vector<Win32PosixRpcArgument> ArgumentsFor(const DecodedCall& call, std::vector<const char*>* arrayStorage,
                                                CallOutputs* outputs);

// A reply: `status`, and when it is RPC_S_OK the outputs in the order of `kinds`.
void EncodeReply(RPC_STATUS status, const std::vector<Win32PosixRpcKind>& kinds, const CallOutputs& outputs,
                 std::vector<uint8_t>* out);
// False for bytes that are not one whole reply for `kinds`. On success `*status` is the
// server's status and, when that is RPC_S_OK, `outputs` holds malloc'd strings the caller owns.
bool DecodeReply(const uint8_t* data, size_t size, const Win32PosixRpcKind* kinds, uint32_t kindCount,
                 RPC_STATUS* status, CallOutputs* outputs);
// Frees the strings of `outputs` and empties it.
void FreeOutputs(CallOutputs* outputs);

}  // namespace win32posix::rpc
