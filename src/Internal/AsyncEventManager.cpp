#include "Internal/AsyncEventManager.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Internal/ITask.h"
#include "Internal/Report.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/Log.h"

namespace quaxo::internal {
namespace {

constexpr const char16_t* kMessageName = u"ZorbelAsyncMessage";
constexpr const char16_t* kClassName = u"ZorbelDummyWindowClass";
constexpr const char16_t* kWindowName = u"ZorbelDummyWindow";

std::atomic<UINT> g_messageId{0};

// The tasks each window has queued and not yet run, one entry per reference handed over.
// Posting, running and disposal agree through this table, so the procedure only ever calls
// a task that was queued and a disposed window's tasks are released exactly once.
std::mutex g_queuedLock;
std::unordered_map<HWND, std::unordered_multiset<ITask*>> g_queued;

// Takes one queued entry of `task` for `window`; false when there is none.
bool TakeQueued(HWND window, ITask* task) {
  std::lock_guard<std::mutex> hold(g_queuedLock);
  auto entry = g_queued.find(window);
  if (entry == g_queued.end()) return false;
  auto queued = entry->second.find(task);
  if (queued == entry->second.end()) return false;
  entry->second.erase(queued);
  return true;
}

void RunTask(ITask* task) {
  kadrel::base::AutoReleasePoolScope pool;
  // The pool drops the reference that the poster handed over, also when Run throws.
  kadrel::IZKType::AutoRelease(task);
  try {
    task->Run();
  } catch (const kadrel::base::IZKException& failure) {
    Report(kadrel::util::kLogError, "Received Exception in DummyWndProc: %@", failure.Message());
  } catch (...) {
    Report(kadrel::util::kLogError, "Received Exception in DummyWndProc");
  }
}

}  // namespace

void AsyncEventManager::Create(AsyncEventManager** out) { *out = new AsyncEventManager(); }

AsyncEventManager::~AsyncEventManager() { DisposeEventHandler(); }

UINT AsyncEventManager::MessageId() { return g_messageId.load(); }

void AsyncEventManager::Activate(services::core::IServiceContext*) { SetupEventHandler(); }

void AsyncEventManager::Deactivate(services::core::IServiceContext*) { DisposeEventHandler(); }

void AsyncEventManager::SetupEventHandler() {
  try {
    g_messageId.store(RegisterWindowMessageW(kMessageName));
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &AsyncEventManager::DummyWndProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kClassName;
    HWND window = nullptr;
    if (RegisterClassExW(&windowClass) != 0) {
      window = CreateWindowExW(0, kClassName, kWindowName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                               nullptr, nullptr, module, nullptr);
    }
    if (window == nullptr) {
      kadrel::util::LogWarn("couldnot create a window in AsyncEventManager::SetupEventHandler, GetLastError=%d",
                            static_cast<int>(GetLastError()));
      return;
    }
    {
      std::lock_guard<std::mutex> hold(g_queuedLock);
      g_queued[window];
      m_window.store(window);
    }
  } catch (...) {
    Report(kadrel::util::kLogError, "Received Exception in AsyncEventManager::SetupEventHandler");
  }
}

bool AsyncEventManager::PostTask(ITask* task) {
  try {
    std::unique_lock<std::mutex> hold(g_queuedLock);
    HWND window = m_window.load();
    if (window == nullptr) {
      hold.unlock();
      kadrel::util::LogWarn("AsyncEventManager::PostTask could not post message because dummy window handle is null");
      return false;
    }
    // Queued before the post, under the lock that disposal takes, so the procedure and the
    // disposal always find the task; posting never blocks.
    auto& queued = g_queued[window];
    auto entry = queued.insert(task);
    if (PostMessageW(window, g_messageId.load(), 0, reinterpret_cast<LPARAM>(task))) return true;
    DWORD error = GetLastError();
    queued.erase(entry);
    hold.unlock();
    kadrel::util::LogWarn("AsyncEventManager::PostTask could not post message, GetLastError=%d",
                          static_cast<int>(error));
    return false;
  } catch (...) {
    Report(kadrel::util::kLogError, "Received Exception in AsyncEventManager::PostTask");
    return false;
  }
}

LRESULT CALLBACK AsyncEventManager::DummyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  UINT id = g_messageId.load();
  if (id == 0 || message != id) return DefWindowProcW(window, message, wParam, lParam);
  if (lParam == 0) return 0;
  // Only the value is compared: an lParam that is not a queued task is never dereferenced.
  auto* task = reinterpret_cast<ITask*>(lParam);
  if (!TakeQueued(window, task)) return 0;
  RunTask(task);
  return 0;
}

void AsyncEventManager::DisposeEventHandler() {
  std::vector<ITask*> unrun;
  try {
    HWND window = nullptr;
    {
      std::lock_guard<std::mutex> hold(g_queuedLock);
      window = m_window.exchange(nullptr);
      if (window == nullptr) return;
      auto entry = g_queued.find(window);
      if (entry != g_queued.end()) {
        unrun.assign(entry->second.begin(), entry->second.end());
        g_queued.erase(entry);
      }
    }
    if (!DestroyWindow(window)) {
      try {
        kadrel::util::LogWarn("couldn't destroy dummy window in AsyncEventManager::DisposeEventHandler GetLastError=%d",
                              static_cast<int>(GetLastError()));
      } catch (...) {
      }
    }
    if (!UnregisterClassW(kClassName, GetModuleHandleW(nullptr))) {
      try {
        kadrel::util::LogWarn(
            "couldn't unregister window class in AsyncEventManager::DisposeEventHandler GetLastError=%d",
            static_cast<int>(GetLastError()));
      } catch (...) {
      }
    }
  } catch (...) {
    Report(kadrel::util::kLogError, "Received Exception in AsyncEventManager::DisposeEventHandler");
  }
  // Their messages die with the window; the references handed over go with them.
  kadrel::base::AutoReleasePoolScope pool;
  for (ITask* task : unrun) kadrel::IZKType::Release(task);
}

}  // namespace quaxo::internal
