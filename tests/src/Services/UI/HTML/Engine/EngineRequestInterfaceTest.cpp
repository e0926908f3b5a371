#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "tests/src/EngineRequestArguments.h"

namespace {

using quaxo::services::ui::html::EngineProcedure;
using quaxo::services::ui::html::kEngineProcedureCount;
using quaxo::services::ui::html::kEngineRequestInterface;
using quaxo::services::ui::html::ProcedureNumber;

// One letter per argument: S in string, L in long, B in small (a boolean), A count and string
// array, R reply string, O out long, o out small.
std::string Letters(const Win32PosixRpcProcedure& procedure) {
  std::string letters;
  for (uint32_t i = 0; i < procedure.kindCount; ++i) letters.push_back(" SLBAROo"[procedure.kinds[i]]);
  return letters;
}

TEST(EngineRequestInterface, IdentityAndProceduresAreTheEnginesOwn) {
  const UUID& uuid = kEngineRequestInterface.uuid;
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid.Data1, uuid.Data2,
                uuid.Data3, uuid.Data4[0], uuid.Data4[1], uuid.Data4[2], uuid.Data4[3], uuid.Data4[4], uuid.Data4[5],
                uuid.Data4[6], uuid.Data4[7]);
  EXPECT_STREQ(text, "116c4e27-fc1c-4174-9772-872ae84cb8a1");
  EXPECT_EQ(kEngineRequestInterface.versionMajor, 1);
  EXPECT_EQ(kEngineRequestInterface.versionMinor, 0);

  // By number: the uid first, then the arguments, then the outputs.
  const std::pair<EngineProcedure, const char*> expected[] = {
      {EngineProcedure::initContent, "S"},
      {EngineProcedure::reservedRequest, "S"},
      {EngineProcedure::evalScript, "SSS"},
      {EngineProcedure::getHostEnvironment, "SR"},
      {EngineProcedure::getSystemPath, "SSR"},
      {EngineProcedure::getHostCapabilities, "SR"},
      {EngineProcedure::dispatchEvent, "SAo"},
      {EngineProcedure::addEventListener, "SSSo"},
      {EngineProcedure::removeEventListener, "SSSo"},
      {EngineProcedure::requestOpenExtension, "SSSO"},
      {EngineProcedure::getExtensions, "SSR"},
      {EngineProcedure::getNetworkPreferences, "SR"},
      {EngineProcedure::initResourceBundle, "SR"},
      {EngineProcedure::dumpInstallationInfo, "SR"},
      {EngineProcedure::kyroConnect, "SR"},
      {EngineProcedure::kyroDisconnect, "SSO"},
      {EngineProcedure::kyroFetchAccounts, "SSSR"},
      {EngineProcedure::kyroFetchAccessToken, "SSSSSSSO"},
      {EngineProcedure::grendKyroFetchAccessToken, "SSSSBO"},
      {EngineProcedure::grendKyroFetchProfile, "SSBO"},
      {EngineProcedure::kyroSetProxyCredentials, "SSSO"},
      {EngineProcedure::reservedProcedure21, "SSSSSSSO"},
      {EngineProcedure::closeExtension, "S"},
      {EngineProcedure::getCurrentKyroUserId, "SR"},
      {EngineProcedure::resizeContent, "SLL"},
      {EngineProcedure::invokeSync, "SSSR"},
      {EngineProcedure::invokeAsync, "SSSSR"},
      {EngineProcedure::openURLInDefaultBrowser, "SS"},
  };
  ASSERT_EQ(kEngineRequestInterface.procedureCount, 28u);
  ASSERT_EQ(std::size(expected), size_t{kEngineProcedureCount});
  for (uint32_t number = 0; number < kEngineProcedureCount; ++number) {
    const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[number];
    SCOPED_TRACE(procedure.name);
    EXPECT_EQ(ProcedureNumber(expected[number].first), number);
    EXPECT_EQ(Letters(procedure), expected[number].second);
  }
}

// A server whose every routine answers with its procedure's name, for the table's round trip.
template <uint32_t Number>
void AnswerWithName(Win32PosixRpcArgument* arguments) {
  const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[Number];
  for (uint32_t i = 0; i < procedure.kindCount; ++i) {
    if (arguments[i].kind == WIN32POSIX_RPC_OUT_STRING) *arguments[i].value.outText = strdup(procedure.name);
    if (arguments[i].kind == WIN32POSIX_RPC_OUT_LONG) *arguments[i].value.outNumber = static_cast<int32_t>(Number);
    if (arguments[i].kind == WIN32POSIX_RPC_OUT_SMALL) *arguments[i].value.outSmall = 1;
  }
}
template <uint32_t... Numbers>
constexpr std::array<Win32PosixRpcRoutine, sizeof...(Numbers)> MakeRoutines(
    std::integer_sequence<uint32_t, Numbers...>) {
  return {Win32PosixRpcRoutine{&AnswerWithName<Numbers>, kEngineRequestInterface.procedures[Numbers].kinds,
                               kEngineRequestInterface.procedures[Numbers].kindCount}...};
}
constexpr auto kRoutines = MakeRoutines(std::make_integer_sequence<uint32_t, kEngineProcedureCount>{});
constexpr Win32PosixRpcServerInterface kServer = {&kEngineRequestInterface, kRoutines.data(), kEngineProcedureCount};

TEST(EngineRequestInterface, EveryProcedureTravelsThroughTheRuntime) {
  std::u16string protseq = u"ncalrpc", endpoint = u"LumaroHtmlEngine1";
  ASSERT_EQ(RpcServerUseProtseqEpW(protseq.data(), 10, endpoint.data(), nullptr), RPC_S_OK);
  ASSERT_EQ(RpcServerRegisterIf(&kServer, nullptr, nullptr), RPC_S_OK);
  std::future<RPC_STATUS> listening = std::async(std::launch::async, [] { return RpcServerListen(1, 1234, FALSE); });
  std::u16string text = u"ncalrpc:[LumaroHtmlEngine1]";
  RPC_BINDING_HANDLE binding = nullptr;
  ASSERT_EQ(RpcBindingFromStringBindingW(text.data(), &binding), RPC_S_OK);

  const char* fields[] = {"type", "scope", "appId", nullptr, "data"};
  for (uint32_t number = 0; number < kEngineProcedureCount; ++number) {
    const Win32PosixRpcProcedure& procedure = kEngineRequestInterface.procedures[number];
    SCOPED_TRACE(procedure.name);
    zorbel::test::EngineRequestArguments call(procedure, "1b4e28ba-2fa1-11d2-883f-0016d3cca427", 640, {5, fields});
    // The first calls may come before the listen thread has bound the endpoint.
    ASSERT_EQ(zorbel::test::CallWhenListening(binding, number, call), RPC_S_OK);
    for (uint32_t i = 0; i < procedure.kindCount; ++i) {
      if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_STRING) {
        EXPECT_STREQ(call.replies[i], procedure.name);
        std::free(call.replies[i]);
      }
      if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_LONG) {
        EXPECT_EQ(call.longs[i], static_cast<int32_t>(number));
      }
      if (procedure.kinds[i] == WIN32POSIX_RPC_OUT_SMALL) {
        EXPECT_EQ(call.smalls[i], 1);
      }
    }
  }
  EXPECT_EQ(RpcBindingFree(&binding), RPC_S_OK);
  ASSERT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_OK);
  ASSERT_EQ(listening.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(listening.get(), RPC_S_OK);
  EXPECT_EQ(RpcServerUnregisterIf(&kServer, nullptr, TRUE), RPC_S_OK);
}

}  // namespace
