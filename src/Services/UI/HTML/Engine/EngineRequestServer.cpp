#include "Services/UI/HTML/Engine/EngineRequestServer.h"

#include <array>
#include <utility>

#include "Services/UI/HTML/Engine/EngineRequestInterface.h"

namespace quaxo::services::ui::html {
namespace {

// The runtime hands in outputs zeroed and an out string null, which is the unknown uid's answer.
void AnswerAsUnknownUid(Win32PosixRpcArgument*) {}

template <uint32_t... Numbers>
constexpr std::array<Win32PosixRpcRoutine, sizeof...(Numbers)> MakeRoutines(std::integer_sequence<uint32_t, Numbers...>) {
  return {Win32PosixRpcRoutine{&AnswerAsUnknownUid, kEngineRequestInterface.procedures[Numbers].kinds,
                               kEngineRequestInterface.procedures[Numbers].kindCount}...};
}

constexpr auto kRoutines = MakeRoutines(std::make_integer_sequence<uint32_t, kEngineProcedureCount>{});
constexpr Win32PosixRpcServerInterface kServer = {&kEngineRequestInterface, kRoutines.data(), kEngineProcedureCount};

}  // namespace

RPC_IF_HANDLE EngineRequestServerInterface() { return &kServer; }

}  // namespace quaxo::services::ui::html
