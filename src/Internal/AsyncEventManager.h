// Runs posted tasks through a hidden window ("ZorbelDummyWindow") created on the set-up
// thread: each post is the registered message "ZorbelAsyncMessage" with the task as lParam,
// and the window procedure runs the task when the host's message loop dispatches it.
//
// The procedure runs only tasks that PostTask queued: a message of that id whose lParam is
// not a queued task (for instance one posted by another process) is ignored without being
// touched. Tasks still queued when the window is disposed of are released unrun.
#pragma once

#include <atomic>

#include "Internal/IAsyncEventManager.h"
#include "win32posix/win32.h"

namespace quaxo::internal {

class AsyncEventManager final : public IAsyncEventManager {
 public:
  // A manager without a window, owned through `out`.
  static void Create(AsyncEventManager** out);

  // Creates the hidden window on the calling thread; a failure is logged, not reported.
  void Activate(services::core::IServiceContext* context) override;
  // Destroys the window; failures are logged, not reported.
  void Deactivate(services::core::IServiceContext* context) override;
  bool PostTask(ITask* task) override;

  // The registered message id (0 before the first activation).
  static UINT MessageId();
  static LRESULT CALLBACK DummyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Null while there is no window.
  HWND Window() const { return m_window.load(); }

 private:
  AsyncEventManager() = default;
  ~AsyncEventManager() override;

  void SetupEventHandler();
  void DisposeEventHandler();

  // Read by posters on any thread; written on the set-up thread.
  std::atomic<HWND> m_window{nullptr};
};

}  // namespace quaxo::internal
