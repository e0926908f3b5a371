// Cross-thread SendMessageW round trips against a bare mutex and condition-variable hand-off
// between the same two threads, and PostMessageW throughput to a pumping thread.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "BareHandOff.h"
#include "win32posix/win32.h"

namespace {

// The floor a send is measured against: a request and its answer, each through its own channel,
// between the same kind of two threads.
using bench::Channel;

void BM_BareHandOff(benchmark::State& state) {
  Channel request, answer;
  std::atomic<bool> stop{false};
  std::thread responder([&] {
    while (request.Take(stop)) answer.Put();
  });
  for (auto _ : state) {
    request.Put();
    answer.Take(stop);
  }
  stop = true;
  request.Put();
  responder.join();
}
BENCHMARK(BM_BareHandOff)->UseRealTime();

LRESULT CALLBACK Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return lParam + 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

// A thread that owns a window of the Answer class and pumps until WM_QUIT.
struct Pumper {
  Pumper() {
    static const bool registered = [] {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = Answer;
      windowClass.lpszClassName = u"SendMessageBench";
      return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
    std::promise<HWND> made;
    thread = std::thread([&] {
      made.set_value(
          CreateWindowExW(0, u"SendMessageBench", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
        if (message.message == WM_APP) dispatched.fetch_add(1, std::memory_order_relaxed);
      }
    });
    window = made.get_future().get();
  }
  ~Pumper() {
    PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
    thread.join();
  }
  HWND window = nullptr;
  std::atomic<int64_t> dispatched{0};
  std::thread thread;
};

void BM_CrossThreadSendMessage(benchmark::State& state) {
  Pumper pumper;
  LPARAM value = 0;
  for (auto _ : state) {
    value = SendMessageW(pumper.window, WM_USER, 0, value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_CrossThreadSendMessage)->UseRealTime();

// Posts in batches of 1000 and waits until the pumping thread has dispatched them all.
void BM_PostMessageThroughput(benchmark::State& state) {
  Pumper pumper;
  constexpr int kBatch = 1000;
  int64_t posted = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      while (!PostMessageW(pumper.window, WM_APP, 0, 0)) std::this_thread::yield();  // queue full
      ++posted;
    }
    while (pumper.dispatched.load(std::memory_order_relaxed) < posted) std::this_thread::yield();
  }
  state.SetItemsProcessed(posted);
}
BENCHMARK(BM_PostMessageThroughput)->UseRealTime();

// Posting alone, to a thread that drains its queue meanwhile.
void BM_PostMessageCall(benchmark::State& state) {
  Pumper pumper;
  int64_t posted = 0;
  for (auto _ : state) {
    while (!PostMessageW(pumper.window, WM_APP, 0, 0)) std::this_thread::yield();
    ++posted;
  }
  state.SetItemsProcessed(posted);
  while (pumper.dispatched.load(std::memory_order_relaxed) < posted) std::this_thread::yield();
}
BENCHMARK(BM_PostMessageCall)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
