#include "Services/UI/HTML/Engine/IdentityRequestThread.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "Internal/Report.h"
#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "Utility/SetThreadName.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/sync.h"
#include "win32posix/system.h"
#include "win32posix/threads.h"
#include "win32posix/user.h"
#include "win32posix/win32.h"

namespace quaxo::services::ui::html {
namespace {

// One started thread with its handles. The host thread, the identity thread and every waiting
// worker share it, so its handles are closed only when none of them can still use them.
struct KyroThread {
  ~KyroThread() {
    if (thread != nullptr) CloseHandle(thread);
    if (done != nullptr) CloseHandle(done);
  }
  HANDLE done = nullptr;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  std::atomic<HWND> window{nullptr};
};

std::mutex g_mutex;
thread_local KyroThread* t_self = nullptr;  // the identity thread's own record
std::shared_ptr<KyroThread> g_current;      // under g_mutex; null when not started

std::shared_ptr<KyroThread> Current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_current;
}

LRESULT CALLBACK KyroWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_KYRO_RUN_COMMAND) return DefWindowProcA(window, message, wParam, lParam);
  {
    kadrel::base::AutoReleasePoolScope pool;
    auto* command = reinterpret_cast<ICommand*>(lParam);
    kadrel::IZKType::AutoRelease(command);
    try {
      command->Execute();
    } catch (...) {
      // The command reports its failure through its own result.
    }
  }
  // Set however Execute ended; the thread's own event, since after a stop and a new start
  // another thread may be current.
  SetEvent(t_self->done);
  return 0;
}

DWORD WINAPI KyroThreadProc(LPVOID parameter) {
  std::unique_ptr<std::shared_ptr<KyroThread>> held(static_cast<std::shared_ptr<KyroThread>*>(parameter));
  std::shared_ptr<KyroThread> self = *held;
  t_self = self.get();
  SetThreadName("LumaroKyroThread");
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &KyroWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = "Kyro_MESSAGE_WINDOW";
  RegisterClassA(&windowClass);
  self->window = CreateWindowExA(0, "Kyro_MESSAGE_WINDOW", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (com != S_OK && com != S_FALSE) {
    self->window = nullptr;
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  self->window = nullptr;
  CoUninitialize();
  return 0;
}

void Log(const char* text) { internal::Report(kadrel::util::kLogError, "%s", text); }

}  // namespace

bool StartKyroCallThread() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_current != nullptr) return true;
  auto started = std::make_shared<KyroThread>();
  started->done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (started->done == nullptr) {
    Log("Error creating Kyro executing event");
    return false;
  }
  auto* parameter = new std::shared_ptr<KyroThread>(started);
  started->thread = CreateThread(nullptr, 0, &KyroThreadProc, parameter, 0, &started->threadId);
  if (started->thread == nullptr) {
    delete parameter;
    Log("Error creating KyroCallThread thread");
    return false;
  }
  g_current = started;
  return true;
}

void StopKyroCallThread() {
  std::shared_ptr<KyroThread> stopping;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    stopping.swap(g_current);
  }
  if (stopping == nullptr) return;
  stopping->window = nullptr;
  // The layer gives a live thread its queue for this post, so a stop right after the start is
  // not lost; a post that fails means the thread has ended already. A worker still waiting is
  // woken by the thread's end.
  PostThreadMessageW(stopping->threadId, WM_QUIT, 0, 0);
}

void RunOnKyroThread(ICommand* command) {
  std::shared_ptr<KyroThread> target = Current();
  HWND window = target != nullptr ? target->window.load() : nullptr;
  if (window == nullptr || !PostMessageW(window, WM_KYRO_RUN_COMMAND, 0, reinterpret_cast<LPARAM>(command))) {
    kadrel::IZKType::Release(command);
    return;
  }
  // The thread's end also ends the wait: a message left behind by a stop is never run.
  HANDLE waitOn[2] = {target->done, target->thread};
  WaitForMultipleObjects(2, waitOn, FALSE, INFINITE);
}

}  // namespace quaxo::services::ui::html
