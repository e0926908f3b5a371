// Window messages to another process: PostMessageW throughput and a 1 KB WM_COPYDATA send,
// against a bare ping-pong of the same 1 KB over a Unix socket between the same two processes.
// The other process is this program again, started with "--serve".

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32posix/win32.h"

namespace {

// Both sides rely on this size: the echo thread answers once it has collected exactly this many
// bytes, so a shorter send would leave both ends waiting.
constexpr size_t kCopySize = 1024;
int64_t g_dispatched = 0;  // serving side, its main thread only

// WM_APP is counted and still goes on to DefWindowProcW. For WM_COPYDATA the count becomes the
// result of the send, which is how Dispatched() reads it from the other process.
LRESULT CALLBACK Serve(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) ++g_dispatched;
  if (message == WM_COPYDATA) return static_cast<LRESULT>(g_dispatched);
  return DefWindowProcW(window, message, wParam, lParam);
}

// The serving process: a window that counts WM_APP and answers WM_COPYDATA with the count, and
// a thread that echoes whatever comes on descriptor 3.
int RunServer() {
  std::thread([] {
    char buffer[kCopySize];
    for (;;) {
      size_t got = 0;
      // A stream socket may deliver 1024 bytes in pieces, say 600 and then 424, so the reads add
      // up before the echo goes out.
      while (got < sizeof buffer) {
        ssize_t read = recv(3, buffer + got, sizeof buffer - got, 0);
        if (read <= 0) return;
        got += static_cast<size_t>(read);
      }
      if (send(3, buffer, sizeof buffer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof buffer)) return;
    }
  }).detach();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Serve;
  windowClass.lpszClassName = u"CrossProcessBench";
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, u"CrossProcessBench", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  // Standard output is a pipe here and therefore fully buffered; without the flush the handle
  // would stay in this process while the parent waits for it.
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

// The serving process as seen from the benchmarks.
struct Server {
  Server() {
    int pair[2];
    int output[2];
    // Close-on-exec keeps the original descriptors out of the child, which gets just the
    // duplicates made below as 3 and 1.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    char self[] = "/proc/self/exe";
    char serve[] = "--serve";
    char* argv[] = {self, serve, nullptr};
    if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copies of the child's ends closed, a child that dies early ends the wait
    // below at once instead of after ten seconds.
    close(pair[1]);
    close(output[1]);
    socket = pair[0];
    char line[64] = {};
    pollfd entry{output[0], POLLIN, 0};
    // The zeroed buffer is read one byte short, so the text stays terminated; "1a2b\n" gives
    // 0x1a2b, as parsing stops at the line break.
    if (poll(&entry, 1, 10000) == 1 && read(output[0], line, sizeof line - 1) > 0)
      window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(line, nullptr, 16)));
    close(output[0]);
  }
  ~Server() {
    if (pid != 0) {
      // The process id serves as the id of the child's main thread, the two being equal on Linux.
      // WM_QUIT ends its message loop, and waitpid then blocks until the process has exited.
      PostThreadMessageW(static_cast<DWORD>(pid), WM_QUIT, 0, 0);
      close(socket);
      waitpid(pid, nullptr, 0);
    }
  }
  int64_t Dispatched() const {
    COPYDATASTRUCT data{0, 0, nullptr};
    DWORD_PTR count = 0;
    SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &count);
    return static_cast<int64_t>(count);
  }
  pid_t pid = 0;
  int socket = -1;
  HWND window = nullptr;
};

Server& TheServer() {
  // Started by the first benchmark that asks, shared by the later ones, and stopped at program
  // exit.
  static Server server;
  return server;
}

void BM_BareSocketPingPong1K(benchmark::State& state) {
  Server& server = TheServer();
  std::vector<char> buffer(kCopySize, 'x');
  for (auto _ : state) {
    send(server.socket, buffer.data(), buffer.size(), MSG_NOSIGNAL);
    size_t got = 0;
    while (got < buffer.size()) {
      ssize_t read = recv(server.socket, buffer.data() + got, buffer.size() - got, 0);
      if (read <= 0) {
        state.SkipWithError("the serving process is gone");
        return;
      }
      got += static_cast<size_t>(read);
    }
  }
}
// Real time, because most of a round trip is spent blocked on the other process, which this
// thread's CPU time would leave out.
BENCHMARK(BM_BareSocketPingPong1K)->UseRealTime();

void BM_CrossProcessCopyData1K(benchmark::State& state) {
  Server& server = TheServer();
  std::vector<uint8_t> bytes(kCopySize, 0x5A);
  COPYDATASTRUCT data{1, static_cast<DWORD>(bytes.size()), bytes.data()};
  for (auto _ : state) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(server.window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 200,
                             &result)) {
      state.SkipWithError("the send failed");
      return;
    }
  }
}
BENCHMARK(BM_CrossProcessCopyData1K)->UseRealTime();

// Posts in batches of 1000 and waits until the other process has dispatched them all.
void BM_CrossProcessPostMessageThroughput(benchmark::State& state) {
  Server& server = TheServer();
  constexpr int kBatch = 1000;
  // The server outlives a single run of this function, so counting starts from its current total:
  // from 3000, one batch waits for 4000 and reports 1000 items.
  int64_t posted = server.Dispatched();
  const int64_t first = posted;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      while (!PostMessageW(server.window, WM_APP, 0, 0)) {
        // A full queue is expected when posting outruns dispatching, so that post is retried;
        // another error ends the run.
        if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) {
          state.SkipWithError("the post failed");
          return;
        }
        std::this_thread::yield();
      }
      ++posted;
    }
    while (server.Dispatched() < posted) std::this_thread::yield();
  }
  state.SetItemsProcessed(posted - first);
}
BENCHMARK(BM_CrossProcessPostMessageThroughput)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Tested before the benchmark library sees the arguments, since it would reject "--serve" as
  // unrecognised.
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) return RunServer();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
