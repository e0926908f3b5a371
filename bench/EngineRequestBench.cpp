// The engine request round trip of a sent request with a small command: getCurrentKyroUserId
// from an RPC client thread through the request frame, message 2024 on the pumping host thread
// (a host callback answering a fixed short text) and back. Against a bare Unix-socket
// ping-pong of the same byte counts to a thread that hands each request to a third thread
// through a condition variable and waits for its answer. getHostEnvironment beside it, for
// information. Goal: the sent request within 1.5 times the bare baseline.
//
// Set-up writes preferences and a log, and the engine stand-in writes records: main points
// every per-user and per-machine folder at a fresh temporary folder before anything else.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BareHandOff.h"
#include "Services/UI/HTML/Engine/EngineRequestInterface.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "tests/src/HtmlExtensionRecord.h"
#include "win32posix/win32.h"

namespace {

using namespace quaxo::services::ui::html;

constexpr char kUserId[] = "bench-user-0001";
constexpr size_t kUidLength = 36;
// The bytes the runtime moves for a call of one string and an out string, and its reply.
constexpr size_t kCallBytes = 4 + 4 + 16 + 2 + 2 + 4 + 1 + 2 + 4 + kUidLength + 1;
constexpr size_t kReplyBytes = 4 + 4 + 4 + 1 + 4 + sizeof kUserId - 1;

std::string g_root;

ZorbelErrorCode AnswerUserId(char** outUserId) {
  *outUserId = const_cast<char*>(kUserId);
  return 0;
}
ZorbelErrorCode AnswerCapabilities(ZorbelHostCapabilities* capabilities) {
  *capabilities = ZorbelHostCapabilities{};
  capabilities->SUPPORT_HTML_EXTENSIONS = true;
  return 0;
}
ZorbelErrorCode AcceptRegistration(const char*, const char*, ZorbelExtensionData*) { return 0; }
ZorbelErrorCode AcceptMenu(const char*, const char*, ZorbelMenuItem*) { return 0; }

void Isolate() {
  char folder[] = "/tmp/zorbel-engine-bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  g_root = folder;
  const char* names[][2] = {{"HOME", "home"},
                            {"XDG_CONFIG_HOME", "config"},
                            {"XDG_DATA_HOME", "data"},
                            {"XDG_CACHE_HOME", "cache"},
                            {"XDG_DOCUMENTS_DIR", "home/Documents"},
                            {"XDG_RUNTIME_DIR", "runtime"},
                            {"TMPDIR", "tmp"},
                            {"WIN32POSIX_MACHINE_DIR", "machine"},
                            {"CommonProgramFiles", "common"},
                            {"ZORBEL_TEST_DIR", "."}};
  for (const auto& [name, sub] : names) {
    std::filesystem::path path = g_root + "/" + sub;
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv(name, path.c_str(), 1);
  }
  unsetenv("USERPROFILE");
  unsetenv("CommonProgramFiles(x86)");
}

// The host: set up on its own thread, one HTML extension loaded with the engine stand-in,
// then pumping until told to quit.
struct Host {
  std::thread thread;
  DWORD threadId = 0;
  std::string uid;
  RPC_BINDING_HANDLE binding = nullptr;

  Host() {
    std::promise<std::string> ready;
    thread = std::thread([&] { Run(ready); });
    uid = ready.get_future().get();
    if (uid.empty()) return;
    std::u16string text = u"ncalrpc:[LumaroHtmlEngine";
    for (char c : std::to_string(GetCurrentProcessId())) text += static_cast<char16_t>(c);
    text += u"]";
    if (RpcBindingFromStringBindingW(text.data(), &binding) != RPC_S_OK) uid.clear();
  }
  ~Host() {
    if (binding != nullptr) RpcBindingFree(&binding);
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    thread.join();
  }

  void Run(std::promise<std::string>& ready) {
    kadrel::base::AutoReleasePoolScope pool;
    threadId = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts
    const std::string records = g_root + "/records";
    const std::string base = g_root + "/extensions/com.bench.requests";
    std::filesystem::create_directories(records);
    std::filesystem::create_directories(base);
    std::ofstream(base + "/index.html") << "<html></html>\n";
    SetEnvironmentVariableA("LUMARO_ENGINE_RECORD_DIR",
                            records.c_str());  // the layer's block, which the engine inherits
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\QUAXO.11", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(key, "PlayerDebugMode", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
      RegCloseKey(key);
    }
    ZorbelHostData data{};
    data.version = 20;
    data.appName = const_cast<char*>("BenchHost");
    data.appVersion = const_cast<char*>("2.0.0");
    data.locale = const_cast<char*>("en_US");
    data.supportedTypes = ZorbelExtensionPlayerType_HTML;
    data.ZorbelRegisterExtension = AcceptRegistration;
    data.ZorbelSetMenu = AcceptMenu;
    data.GetHostCapabilities = AnswerCapabilities;
    data.GetCurrentKyroUserId = AnswerUserId;
    data.hostLumaroHtmlEngineDirectory = const_cast<char*>(ZORBEL_ENGINE_STAND_IN_DIR);
    ZorbelColor color{};
    color.type = ZorbelColorType_RGB;
    ZorbelSkinInfo skin{};
    skin.baseFontSize = 12;
    skin.appBarBackgroundColor = &color;
    skin.panelBackgroundColor = &color;
    if (ZorbelSetup(&data, &skin, 0) != 0) {
      std::fprintf(stderr, "set-up failed\n");
      ready.set_value("");
      return;
    }
    ready.set_value(Load("com.bench.requests", base, records));
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    ZorbelTerminate();
  }

  // Loads the extension without native window and reads its instance uid from the stand-in's
  // first record; pumps meanwhile.
  static std::string Load(const std::string& id, const std::string& base, const std::string& records) {
    zorbel::test::AppendHtmlRecord(id, base);
    if (ZorbelLoadExtension(id.c_str()) != ZorbelErrorCode_success) {
      std::fprintf(stderr, "the extension did not load\n");
      return "";
    }
    for (int i = 0; i < 4000; ++i) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      std::ifstream in(records + "/" + id + ".jsonl");
      std::string start;
      if (std::getline(in, start) && start.find("\"count\":16") != std::string::npos) {
        size_t at = start.find("\"fields\":[");
        for (int quote = 0; quote < 6 && at != std::string::npos; ++quote) at = start.find('"', at + 1);
        if (at != std::string::npos) return start.substr(at + 1, kUidLength);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fprintf(stderr, "no engine started for %s\n", id.c_str());
    return "";
  }
};

std::unique_ptr<Host> g_host;  // made by the first request benchmark, ended before the folder goes

Host& TheHost() {
  if (!g_host) g_host = std::make_unique<Host>();
  return *g_host;
}

void TextRoundTrip(benchmark::State& state, EngineProcedure procedure) {
  Host& host = TheHost();
  if (host.uid.empty()) {
    state.SkipWithError("no engine stand-in loaded");
    return;
  }
  for (auto _ : state) {
    char* reply = nullptr;
    if (win32posix::rpc::Call(host.binding, kEngineRequestInterface, ProcedureNumber(procedure), host.uid.c_str(),
                              &reply) != RPC_S_OK ||
        reply == nullptr) {
      state.SkipWithError("the request failed");
      break;
    }
    std::free(reply);
  }
}

void BM_SentRequestRoundTrip(benchmark::State& state) { TextRoundTrip(state, EngineProcedure::getCurrentKyroUserId); }
BENCHMARK(BM_SentRequestRoundTrip)->UseRealTime();

void BM_HostEnvironmentRoundTrip(benchmark::State& state) { TextRoundTrip(state, EngineProcedure::getHostEnvironment); }
BENCHMARK(BM_HostEnvironmentRoundTrip)->UseRealTime();

using bench::Channel;
using bench::ReadAll;
using bench::WriteAll;

// The floor: the client writes the call's bytes, a server thread reads them, hands off to a
// third thread and back, and writes the reply's bytes.
void BM_BarePingPongAndHandOff(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::atomic<bool> stop{false};
  Channel request, answer;
  std::thread third([&] {
    while (request.Take(stop)) answer.Put();
  });
  std::thread server([&] {
    std::vector<char> call(kCallBytes), reply(kReplyBytes, 'r');
    while (ReadAll(pair[1], call.data(), call.size())) {
      request.Put();
      if (!answer.Take(stop)) return;
      if (!WriteAll(pair[1], reply.data(), reply.size())) return;
    }
  });
  std::vector<char> call(kCallBytes, 'c'), reply(kReplyBytes);
  for (auto _ : state) {
    if (!WriteAll(pair[0], call.data(), call.size()) || !ReadAll(pair[0], reply.data(), reply.size())) {
      state.SkipWithError("the ping-pong peer is gone");
      break;
    }
  }
  shutdown(pair[0], SHUT_RDWR);
  server.join();
  {
    std::lock_guard<std::mutex> held(request.lock);
    stop = true;
  }
  request.ready.notify_all();
  third.join();
  close(pair[0]);
  close(pair[1]);
}
BENCHMARK(BM_BarePingPongAndHandOff)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  Isolate();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_host.reset();
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
  return 0;
}
