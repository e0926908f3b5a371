// Subclasses one window so that its messages reach a handler bound to an object, which may pass
// them on to the window's previous procedure.
//
// The window keeps a binding record under a narrow window property whose name the caller
// chooses; the name identifies the subclassing, so one window may carry several bindings under
// different names and no name is bound twice on one window. Each name comes with a subclass
// procedure of its own (a plain window procedure calling `SubclassProc` with that name), which
// `Bind` installs.
//
// The record belongs to the window once bound and is freed at WM_NCDESTROY; the window's
// procedure is never restored. After `Unbind` (or the binder's destruction) the subclass
// procedure passes every message straight to the previous procedure.
//
// Host thread only: binding, unbinding and delivery happen on the thread that owns the window.
#pragma once

#include <functional>

#include "win32posix/win32.h"

namespace quaxo::services::ui::window {

class MessageHandlerBinder {
 public:
  // (window, message, wParam, lParam, previous procedure) -> message result.
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, WNDPROC)>;

  explicit MessageHandlerBinder(Handler handler);
  ~MessageHandlerBinder();
  MessageHandlerBinder(const MessageHandlerBinder&) = delete;
  MessageHandlerBinder& operator=(const MessageHandlerBinder&) = delete;

  // Raises std::runtime_error, changing nothing, when this binder is bound already or the
  // window already has a property of that name.
  void Bind(HWND window, const char* propertyName, WNDPROC subclassProcedure);
  void Unbind();
  bool IsBound() const { return m_binding != nullptr; }

  // The body of every subclass procedure. Exceptions never leave it (the result is then 0).
  static LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* propertyName);

 private:
  struct Binding;

  Handler m_handler;
  Binding* m_binding = nullptr;
};

}  // namespace quaxo::services::ui::window
