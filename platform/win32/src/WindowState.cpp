// Geometry, visibility, enabled state, activation and focus, with the messages Windows
// generates for them. Changes run on the window's own thread (other callers wait for it, as
// for a send); reads work from any thread.

#include <algorithm>

#include "Internal.h"
#include "UserState.h"

using namespace win32posix::user;
using win32posix::Fail;

namespace {

// Turns a window pointer into a handle while the lock is held. Code here keeps handles, not
// pointers, across message calls, because a handler may destroy the window.
HWND HandleOf(const Window* window) { return window != nullptr ? window->handle : nullptr; }

// Moves a window within its parent's list of children, whose front is the top of the order. The
// caller holds the state lock and has checked that there is a parent.
void Reorder(Window* window, HWND insertAfter) {
  auto& siblings = window->parent->children;
  // Removed before the new position is sought, since erasing would invalidate the iterator. Moving
  // A behind C in [A, B, C] first leaves [B, C], then gives [B, C, A].
  siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
  auto position = siblings.begin();
  if (insertAfter == HWND_BOTTOM) {
    position = siblings.end();
  } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
    // If insertAfter is not among the siblings, the position stays at the front and the window
    // goes to the top.
    auto after = std::find_if(siblings.begin(), siblings.end(), [&](Window* w) { return w->handle == insertAfter; });
    if (after != siblings.end()) position = after + 1;
  }
  siblings.insert(position, window);
}

// Runs on the window's thread and returns whether the window was visible before, not whether the
// call worked. The lock is held just to read or change state: it is released for each message,
// since handlers may call functions that take it.
LRESULT ShowOnOwner(HWND handle, INT command) {
  bool wasVisible, topLevel, messageOnly;
  {
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    wasVisible = (window->style & WS_VISIBLE) != 0;
    topLevel = IsTopLevelLocked(window);
    messageOnly = IsMessageOnlyLocked(window);
  }
  if (command == SW_HIDE) {
    if (!wasVisible) return FALSE;
    // Sent while the window is still marked visible; HideAndRelease clears the style afterwards.
    CallProcedure(handle, WM_SHOWWINDOW, FALSE, 0, Charset::Wide);
    HideAndRelease(handle);
    return TRUE;
  }
  // These commands show the window like the others and differ here just in leaving activation
  // alone.
  const bool activate = command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE &&
                        command != SW_MINIMIZE && command != SW_FORCEMINIMIZE;
  if (!wasVisible) {
    CallProcedure(handle, WM_SHOWWINDOW, TRUE, 0, Charset::Wide);
    std::lock_guard<std::mutex> guard(GetState().lock);
    // Looked up again, because the handler of WM_SHOWWINDOW may have destroyed the window.
    if (Window* window = FindWindowLocked(handle)) window->style |= WS_VISIBLE;
  }
  // Applies to a window that was visible already as well, so showing it again can still activate
  // it.
  if (activate && topLevel && !messageOnly && IsWindow(handle)) ActivateInternal(handle, WA_ACTIVE);
  return wasVisible;
}

// Applies a change of place, size, order or visibility in three steps: it offers the proposal to
// the window, stores the result under the lock, then reports what was really changed. Returns
// FALSE if the window is gone before the change is stored.
LRESULT PositionOnOwner(HWND handle, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags) {
  WINDOWPOS position{handle, insertAfter, x, y, width, height, flags};
  {
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    // The caller's values are ignored under these flags, so the current ones are filled in for the
    // handler of WM_WINDOWPOSCHANGING to see.
    if (flags & SWP_NOMOVE) {
      position.x = window->rect.left;
      position.y = window->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      position.cx = window->rect.right - window->rect.left;
      position.cy = window->rect.bottom - window->rect.top;
    }
  }
  if ((flags & SWP_NOSENDCHANGING) == 0)
    CallProcedure(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position), Charset::Wide);
  bool moved, sized, hide = false, activate;
  {
    // The handler received a pointer to position and may have edited it, so from here on
    // position.flags counts and not the flags parameter. A negative size becomes 0: left 10 with
    // width -5 gives left and right both 10.
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    RECT old = window->rect;
    LONG left = (position.flags & SWP_NOMOVE) ? old.left : position.x;
    LONG top = (position.flags & SWP_NOMOVE) ? old.top : position.y;
    LONG cx = (position.flags & SWP_NOSIZE) ? old.right - old.left : std::max(position.cx, 0);
    LONG cy = (position.flags & SWP_NOSIZE) ? old.bottom - old.top : std::max(position.cy, 0);
    window->rect = RECT{left, top, left + cx, top + cy};
    moved = left != old.left || top != old.top;
    sized = cx != old.right - old.left || cy != old.bottom - old.top;
    if ((position.flags & SWP_NOZORDER) == 0 && window->parent != nullptr) Reorder(window, position.hwndInsertAfter);
    if (position.flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
    // Tested after the show flag, so hiding wins if both are set. The hiding itself waits until
    // the lock is released, because HideAndRelease takes it and can send messages.
    if ((position.flags & SWP_HIDEWINDOW) && (window->style & WS_VISIBLE)) hide = true;
    // Uses the style as just updated, so a window shown by this very call can be activated.
    activate = (position.flags & SWP_NOACTIVATE) == 0 && !hide && (window->style & WS_VISIBLE) &&
               IsTopLevelLocked(window) && !IsMessageOnlyLocked(window);
    position.x = left;
    position.y = top;
    position.cx = cx;
    position.cy = cy;
  }
  if (hide) HideAndRelease(handle);
  if (activate) ActivateInternal(handle, WA_ACTIVE);
  // The flags of the final message describe the outcome: a call that asks for the size the window
  // already has reports SWP_NOSIZE.
  if (!moved) position.flags |= SWP_NOMOVE;
  if (!sized) position.flags |= SWP_NOSIZE;
  CallProcedure(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position), Charset::Wide);
  return TRUE;
}

}  // namespace

namespace win32posix::user {

// Sends WM_SIZE and WM_MOVE with the client area, which is the window rectangle less its frame.
// Both values are computed before the first message, so a handler that changes the geometry does
// not alter what the second one carries.
void SendSizeAndMove(HWND handle, bool moved, bool sized, bool sizeFirst) {
  LPARAM size, origin;
  {
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return;
    RECT insets = FrameInsets(window->style, window->exStyle);
    // With a rectangle from 10 to 210 and insets of 4 on each side, the client width is 192 and
    // its left edge 14. A window smaller than its frame gets 0, not a negative width.
    LONG width = std::max<LONG>(0, window->rect.right - window->rect.left - insets.left - insets.right);
    LONG height = std::max<LONG>(0, window->rect.bottom - window->rect.top - insets.top - insets.bottom);
    size = MAKELPARAM(width, height);
    origin = MAKELPARAM(window->rect.left + insets.left, window->rect.top + insets.top);
  }
  if (sized && sizeFirst) CallProcedure(handle, WM_SIZE, SIZE_RESTORED, size, Charset::Wide);
  if (moved) CallProcedure(handle, WM_MOVE, 0, origin, Charset::Wide);
  if (sized && !sizeFirst) CallProcedure(handle, WM_SIZE, SIZE_RESTORED, size, Charset::Wide);
}

// Hides the window and moves activation and focus out of it. It must run on the window's own
// thread, because it works on the queue of the calling thread.
void HideAndRelease(HWND handle) {
  ThreadQueue& queue = CurrentQueue();
  bool wasActive = false;
  bool focusInside = false;
  HWND nextActive = nullptr;
  HWND nextFocus = nullptr;
  {
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return;
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (queue.active != nullptr && IsDescendantLocked(window, queue.active)) {
      wasActive = true;
      Window* owner = window->owner;
      // Activation passes to the owner if that is visible, enabled and not being destroyed.
      // Otherwise nextActive stays null and the thread is left without an active window.
      if (owner != nullptr && (owner->style & WS_VISIBLE) && !(owner->style & WS_DISABLED) && !owner->destroying)
        nextActive = owner->handle;
    }
    if (queue.focus != nullptr && IsDescendantLocked(window, queue.focus)) {
      focusInside = true;
      // Focus inside a hidden child goes to its parent; for a top-level window it is just dropped.
      if (!IsTopLevelLocked(window) && window->parent != nullptr && !window->parent->destroying)
        nextFocus = window->parent->handle;
    }
  }
  if (wasActive) ActivateInternal(nextActive, WA_ACTIVE);
  if (!focusInside) return;
  bool stillInside;
  {
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    // Checked a second time because the activation messages may already have moved the focus. A
    // window that a handler chose keeps it.
    stillInside = window != nullptr && queue.focus != nullptr && IsDescendantLocked(window, queue.focus);
  }
  if (stillInside) SetFocusInternal(nextFocus);
}

// Makes a window, or none for null, the active one of the calling thread, and returns the one
// active before. The state changes first and the messages follow, so a handler that asks for the
// active window gets the new one.
HWND ActivateInternal(HWND handle, WORD how) {
  ThreadQueue& queue = CurrentQueue();
  State& state = GetState();
  HWND previous;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(handle);
    previous = HandleOf(queue.active);
    // No change means no messages, which also stops a handler that activates the same window again
    // from recursing.
    if (window == queue.active) return previous;
    // When activation is dropped, the foreground window is cleared only if it was this thread's
    // active one. A foreground window of another thread stays in place.
    if (state.foreground == queue.active) state.foreground = window;
    if (window != nullptr) state.foreground = window;
    queue.active = window;
  }
  if (previous != nullptr)
    CallProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(handle), Charset::Wide);
  if (handle != nullptr)
    CallProcedure(handle, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(previous), Charset::Wide);
  // Focus that stayed in the window that lost activation goes away.
  HWND lost = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    Window* old = FindWindowLocked(previous);
    Window* window = FindWindowLocked(handle);
    Window* focus = queue.focus;
    // Both windows are looked up afresh, as the messages may have destroyed either. Focus that a
    // handler moved into the new window is kept.
    if (focus != nullptr && old != nullptr && IsDescendantLocked(old, focus) &&
        !(window != nullptr && IsDescendantLocked(window, focus))) {
      lost = focus->handle;
      queue.focus = nullptr;
    }
  }
  if (lost != nullptr) CallProcedure(lost, WM_KILLFOCUS, 0, 0, Charset::Wide);
  return previous;
}

// Moves the focus of the calling thread and returns the window that had it. Null removes the
// focus. A window of another thread is refused with ERROR_ACCESS_DENIED.
HWND SetFocusInternal(HWND handle) {
  ThreadQueue& queue = CurrentQueue();
  State& state = GetState();
  if (handle == nullptr) {
    HWND previous;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      previous = HandleOf(queue.focus);
      queue.focus = nullptr;
    }
    if (previous != nullptr) CallProcedure(previous, WM_KILLFOCUS, 0, 0, Charset::Wide);
    return previous;
  }
  HWND root;
  bool activate;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || IsSpecialWindow(window)) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    if (window->threadId != queue.threadId) return Fail<HWND>(ERROR_ACCESS_DENIED, nullptr);
    Window* top = RootLocked(window);
    root = top->handle;
    activate = queue.active != top && !IsMessageOnlyLocked(top);
  }
  // Activation comes before the focus messages, because it can itself take the focus away from the
  // window that loses activation.
  if (activate) ActivateInternal(root, WA_ACTIVE);
  HWND previous;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // Read after the activation, whose handlers may have changed the focus. If they already gave
    // it to this window, the next line ends the call without sending the messages twice.
    previous = HandleOf(queue.focus);
  }
  if (previous == handle) return previous;
  if (previous != nullptr) CallProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0, Charset::Wide);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // The handler of WM_KILLFOCUS may have destroyed the target, so it is looked up again before
    // it is stored.
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return previous;
    queue.focus = window;
  }
  CallProcedure(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0, Charset::Wide);
  return previous;
}

}  // namespace win32posix::user

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect) {
  if (rect == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  *rect = ScreenRectLocked(window);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
  if (rect == nullptr) return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // The screen rectangle serves just for its size; the result starts at 0,0 in the window's own
  // client coordinates.
  RECT outer = ScreenRectLocked(window);
  RECT insets = IsSpecialWindow(window) ? RECT{} : FrameInsets(window->style, window->exStyle);
  *rect = RECT{0, 0, std::max<LONG>(0, outer.right - outer.left - insets.left - insets.right),
               std::max<LONG>(0, outer.bottom - outer.top - insets.top - insets.bottom)};
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND handle, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags) {
  // The shared pointer keeps the window object alive while the call waits for the owning thread.
  // The lambda captures the handle and looks the window up again there.
  std::shared_ptr<Window> window = FindWindowShared(handle);
  if (!window || IsSpecialWindow(window.get())) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  bool ok;
  LRESULT result = RunOnOwner(
      window, [=] { return PositionOnOwner(handle, insertAfter, x, y, width, height, flags); }, &ok);
  return ok && result != 0;
}

BOOL WINAPI MoveWindow(HWND window, INT x, INT y, INT width, INT height, BOOL repaint) {
  // With SWP_NOZORDER set, the null insertAfter has no effect and the window keeps its place in
  // the order.
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL WINAPI RedrawWindow(HWND window, LPCRECT, HANDLE, UINT) {
  if (window != nullptr && !IsWindow(window)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND handle, INT command) {
  std::shared_ptr<Window> window = FindWindowShared(handle);
  if (!window || IsSpecialWindow(window.get())) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  bool ok;
  return static_cast<BOOL>(RunOnOwner(
      window, [=] { return ShowOnOwner(handle, command); }, &ok));
}

BOOL WINAPI IsWindowVisible(HWND handle) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return FALSE;
  // A window with its own visible bit set still counts as hidden if a parent at any level lacks
  // the bit.
  for (Window* at = window; at != nullptr; at = at->parent)
    if ((at->style & WS_VISIBLE) == 0) return FALSE;
  return TRUE;
}

BOOL WINAPI EnableWindow(HWND handle, BOOL enable) {
  bool wasDisabled;
  bool owned;
  {
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || IsSpecialWindow(window)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    wasDisabled = (window->style & WS_DISABLED) != 0;
    if (enable)
      window->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
      window->style |= WS_DISABLED;
    owned = window->threadId == GetCurrentThreadId();
  }
  // WM_ENABLE is sent just on a real change: enabling a disabled window compares true with false
  // and sends it, enabling an enabled one compares false with false and does not.
  if (wasDisabled != !enable) {
    // Both GetFocus and SetFocusInternal work on the calling thread's queue, so the focus can be
    // taken away here only if the window belongs to this thread.
    if (!enable && owned) {
      HWND focus = GetFocus();
      if (focus != nullptr && (focus == handle || IsChild(handle, focus))) SetFocusInternal(nullptr);
    }
    SendMessageW(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND handle) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return (window->style & WS_DISABLED) == 0;
}

HWND WINAPI SetActiveWindow(HWND handle) {
  if (handle == nullptr) return ActivateInternal(nullptr, WA_ACTIVE);
  HWND root;
  {
    std::lock_guard<std::mutex> guard(GetState().lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || IsSpecialWindow(window)) return Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    if (window->threadId != GetCurrentThreadId()) return Fail<HWND>(ERROR_ACCESS_DENIED, nullptr);
    // A child window stands for its top-level window, which is the one that gets activated.
    root = RootLocked(window)->handle;
  }
  return ActivateInternal(root, WA_ACTIVE);
}

HWND WINAPI GetActiveWindow(void) {
  ThreadQueue& queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(GetState().lock);
  return HandleOf(queue.active);
}

BOOL WINAPI SetForegroundWindow(HWND handle) {
  HWND root;
  bool owned;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || IsSpecialWindow(window)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    Window* top = RootLocked(window);
    root = top->handle;
    owned = top->threadId == GetCurrentThreadId();
    // For a window of another thread just the shared foreground entry changes; that thread's
    // active window stays as it is and no messages are sent. A window of this thread takes the
    // full activation below.
    if (!owned) state.foreground = top;
  }
  if (owned) ActivateInternal(root, WA_ACTIVE);
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard<std::mutex> guard(GetState().lock);
  return HandleOf(GetState().foreground);
}

HWND WINAPI SetFocus(HWND handle) { return SetFocusInternal(handle); }

// Focus is kept per thread, so this returns null when the focus belongs to a window of another
// thread. The foreground window, in contrast, is one entry shared by all threads.
HWND WINAPI GetFocus(void) {
  ThreadQueue& queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(GetState().lock);
  return HandleOf(queue.focus);
}
