// The other process of the RPC tests and the RPC benchmark.
//   RpcPeer serve <endpoint>  serves the test interface on <endpoint>, prints "ready" once it
//                             answers, and stops when its standard input ends.
//   RpcPeer call <endpoint>   calls the test interface's Caller procedure and prints
//                             "<status> <principal name> <reported pid> <own pid>".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../win32/RpcTestInterface.h"

using namespace win32posix_test;

namespace {

std::u16string Wide(const char* text) {
  std::u16string wide;
  for (; *text != 0; ++text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return wide;
}

int Serve(std::u16string endpoint) {
  std::u16string protseq = u"ncalrpc";
  if (RpcServerUseProtseqEpW(protseq.data(), RPC_C_PROTSEQ_MAX_REQS_DEFAULT, endpoint.data(), nullptr) != RPC_S_OK ||
      RpcServerRegisterIf(&kTestServer, nullptr, nullptr) != RPC_S_OK)
    return 2;
  std::thread listen([] { RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, FALSE); });
  RPC_BINDING_HANDLE binding = BindTo(endpoint);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (win32posix::rpc::Call(binding, kTestInterface, kNothing) != RPC_S_OK) {
    if (std::chrono::steady_clock::now() > deadline) std::_Exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RpcBindingFree(&binding);
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  RpcMgmtStopServerListening(nullptr);
  listen.join();
  return 0;
}

int CallCaller(std::u16string endpoint) {
  RPC_BINDING_HANDLE binding = BindTo(endpoint);
  char* user = nullptr;
  int32_t pid = 0;
  RPC_STATUS status = win32posix::rpc::Call(binding, kTestInterface, kCaller, &user, &pid);
  std::printf("%d %s %d %d\n", static_cast<int>(status), user != nullptr ? user : "-", static_cast<int>(pid),
              static_cast<int>(getpid()));
  std::free(user);
  RpcBindingFree(&binding);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string mode = argv[1];
  if (mode == "serve") return Serve(Wide(argv[2]));
  if (mode == "call") return CallCaller(Wide(argv[2]));
  return 2;
}
