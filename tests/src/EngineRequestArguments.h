// For tests that call the engine request procedures: the arguments of one call, and a call that
// waits for the listening side.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Services/UI/HTML/Engine/EngineRequestInterface.h"

namespace zorbel::test {

// The arguments of a procedure of the engine request interface: every in string `text`, every
// number `number`, every small 1, every count and array `fields`; the outputs it points to are
// kept here and start as `unset`.
struct EngineRequestArguments {
  std::vector<char*> replies;
  std::vector<int32_t> longs;
  std::vector<int8_t> smalls;
  std::vector<Win32PosixRpcArgument> arguments;

  EngineRequestArguments(const Win32PosixRpcProcedure& procedure, const char* text, int32_t number,
                         Win32PosixRpcStrings fields, int8_t unset = -1)
      : replies(procedure.kindCount, nullptr),
        longs(procedure.kindCount, unset),
        smalls(procedure.kindCount, unset),
        arguments(procedure.kindCount) {
    for (uint32_t i = 0; i < procedure.kindCount; ++i) {
      arguments[i].kind = procedure.kinds[i];
      switch (procedure.kinds[i]) {
        case WIN32POSIX_RPC_IN_STRING:
          arguments[i].value.text = text;
          break;
        case WIN32POSIX_RPC_IN_LONG:
          arguments[i].value.number = number;
          break;
        case WIN32POSIX_RPC_IN_SMALL:
          arguments[i].value.small = 1;
          break;
        case WIN32POSIX_RPC_IN_STRINGS:
          arguments[i].value.texts = fields;
          break;
        case WIN32POSIX_RPC_OUT_STRING:
          arguments[i].value.outText = &replies[i];
          break;
        case WIN32POSIX_RPC_OUT_LONG:
          arguments[i].value.outNumber = &longs[i];
          break;
        case WIN32POSIX_RPC_OUT_SMALL:
          arguments[i].value.outSmall = &smalls[i];
          break;
      }
    }
  }
  EngineRequestArguments(const EngineRequestArguments&) = delete;
  EngineRequestArguments& operator=(const EngineRequestArguments&) = delete;
};

// Calls procedure `number`, again for at most 10 s while the server is not listening yet.
inline RPC_STATUS CallWhenListening(RPC_BINDING_HANDLE binding, uint32_t number, EngineRequestArguments& call) {
  RPC_STATUS status = RPC_S_SERVER_UNAVAILABLE;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((status = Win32PosixRpcCall(binding, &quaxo::services::ui::html::kEngineRequestInterface, number,
                                     call.arguments.data(), static_cast<uint32_t>(call.arguments.size()))) ==
             RPC_S_SERVER_UNAVAILABLE &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return status;
}

}  // namespace zorbel::test
