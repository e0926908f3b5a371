// The local RPC round trip of a procedure with one short string in and one out, against a bare
// Unix-socket ping-pong of the same byte counts between the same two processes, in one run.
//
// The program starts itself a second time as the server ("--serve"): that process serves the
// RPC interface below and answers the bare ping-pong on a socket pair it inherits as
// descriptor 3, so both figures cross the same two processes.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BareHandOff.h"
#include "win32posix/win32.h"

namespace {

constexpr char kText[] = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";  // an instance uid
constexpr size_t kTextLength = sizeof kText - 1;

void Answer(const char* text, char** reply) { *reply = strdup(text); }

constexpr Win32PosixRpcKind kAnswerKinds[] = {WIN32POSIX_RPC_IN_STRING, WIN32POSIX_RPC_OUT_STRING};
constexpr Win32PosixRpcProcedure kProcedures[] = {{"Answer", kAnswerKinds, 2}};
constexpr Win32PosixRpcInterface kInterface = {
    {0x7c0f3e52, 0x1d2a, 0x4e8b, {0xa1, 0x44, 0x52, 0x9c, 0x0b, 0x6e, 0x3d, 0x18}}, 1, 0, kProcedures, 1};
constexpr Win32PosixRpcRoutine kRoutines[] = {WIN32POSIX_RPC_ROUTINE(Answer)};
constexpr Win32PosixRpcServerInterface kServer = {&kInterface, kRoutines, 1};

// The bytes the runtime sends for this call and its reply (length prefix included): the
// ping-pong moves as many.
constexpr size_t kCallBytes = 4 + 4 + 16 + 2 + 2 + 4 + 1 + 2 + 4 + kTextLength;
constexpr size_t kReplyBytes = 4 + 4 + 4 + 1 + 4 + kTextLength;

using bench::ReadAll;
using bench::WriteAll;

RPC_BINDING_HANDLE Bind(std::u16string endpoint) {
  std::u16string text = u"ncalrpc:[" + endpoint + u"]";
  RPC_BINDING_HANDLE binding = nullptr;
  RpcBindingFromStringBindingW(text.data(), &binding);
  return binding;
}

int Serve(const char* endpointName) {
  std::u16string endpoint(endpointName, endpointName + std::strlen(endpointName));
  std::u16string protseq = u"ncalrpc";
  if (RpcServerUseProtseqEpW(protseq.data(), 10, endpoint.data(), nullptr) != RPC_S_OK ||
      RpcServerRegisterIf(&kServer, nullptr, nullptr) != RPC_S_OK)
    return 2;
  std::thread([] { RpcServerListen(1, 1234, FALSE); }).detach();
  std::thread([] {
    std::vector<char> call(kCallBytes), reply(kReplyBytes, 'r');
    while (ReadAll(3, call.data(), call.size()) && WriteAll(3, reply.data(), reply.size())) {
    }
    std::_Exit(0);
  }).detach();
  RPC_BINDING_HANDLE binding = Bind(endpoint);
  for (int tries = 0; tries < 5000; ++tries) {
    char* reply = nullptr;
    if (win32posix::rpc::Call(binding, kInterface, 0, kText, &reply) == RPC_S_OK) {
      std::free(reply);
      std::printf("ready\n");
      std::fflush(stdout);
      for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 3;
}

// The server process, started once for the whole run.
struct ServerProcess {
  pid_t pid = 0;
  int pingPong = -1;
  std::string endpoint = "ZorbelRpcBench" + std::to_string(getpid());

  ServerProcess() {
    int pair[2], out[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string self = "/proc/self/exe";
    std::string serve = "--serve";
    char* argv[] = {self.data(), serve.data(), endpoint.data(), nullptr};
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    close(out[1]);
    pingPong = pair[0];
    char line[6] = {};
    if (!ReadAll(out[0], line, 6) || std::memcmp(line, "ready\n", 6) != 0) std::abort();
    close(out[0]);
  }
  ~ServerProcess() {
    close(pingPong);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

ServerProcess& Server() {
  static ServerProcess server;
  return server;
}

void BM_BareUnixSocketPingPong(benchmark::State& state) {
  int descriptor = Server().pingPong;
  std::vector<char> call(kCallBytes, 'c'), reply(kReplyBytes);
  for (auto _ : state) {
    if (!WriteAll(descriptor, call.data(), call.size()) || !ReadAll(descriptor, reply.data(), reply.size()))
      state.SkipWithError("the ping-pong peer is gone");
  }
}
BENCHMARK(BM_BareUnixSocketPingPong)->UseRealTime();

void BM_RpcRoundTrip(benchmark::State& state) {
  const std::string& name = Server().endpoint;
  RPC_BINDING_HANDLE binding = Bind(std::u16string(name.begin(), name.end()));
  for (auto _ : state) {
    char* reply = nullptr;
    if (win32posix::rpc::Call(binding, kInterface, 0, kText, &reply) != RPC_S_OK) state.SkipWithError("call failed");
    std::free(reply);
  }
  RpcBindingFree(&binding);
}
BENCHMARK(BM_RpcRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) return Serve(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
