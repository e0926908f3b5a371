/*
 * Keeps a content view at the size of a child window obtained from the host. Create must run
 * before the other calls, as it obtains and subclasses that window; AttachContent then puts the
 * view inside it. From there WM_SIZE on the host window leads to ResizeContent, and WM_SHOWWINDOW
 * is posted on to the view. Title calls try the application callbacks first and turn to the
 * window's own text only for one specific result code each.
 */
#include "Services/UI/Window/EmbeddedNativeWindow.h"

#include <mutex>

namespace quaxo::services::ui::window {
namespace {

constexpr UINT kPositionFlags = SWP_NOZORDER | SWP_NOACTIVATE;
constexpr const char16_t* kObjectProperty = u"quaxo.zorbel.ui.window.EmbeddedNativeWindow";
constexpr const char16_t* kPreviousProcedureProperty = u"quaxo.zorbel.ui.window.EmbeddedNativeWindow.DefaultWindowProc";
// These two codes also stand in for a missing callbacks object, so both situations take the same
// fallback to the window text.
constexpr ZorbelErrorCode kNoSetTitleCallback = 57;
constexpr ZorbelErrorCode kNoGetTitleCallback = 58;

std::once_flag g_activateMessageOnce;
UINT g_requestActivateMessage = 0;

}  // namespace

EmbeddedNativeWindow::~EmbeddedNativeWindow() {
  RestoreHostWindow(m_hostWindow, kObjectProperty, kPreviousProcedureProperty);
}

void EmbeddedNativeWindow::Create(const NativeWindowCreateInfo& info) {
  KeepCreateInfo(info);
  m_hostWindow = ObtainHostWindow(info, &m_viewCallbacks);
  if (m_hostWindow == nullptr) return;
  // A window that is already visible keeps its size, which the first ResizeContent then adopts; a
  // hidden one is moved to the requested geometry.
  if (IsWindowVisible(m_hostWindow))
    m_adoptHostSize = true;
  else
    SetBounds(info.geometry);
  // Subclassing comes after SetBounds, so the messages caused by that first move do not reach
  // EmbeddedWindowProc.
  SubclassHostWindow(m_hostWindow, &EmbeddedWindowProc, kObjectProperty, kPreviousProcedureProperty, this);
}

void EmbeddedNativeWindow::AttachContent(HWND contentView) {
  m_contentView = contentView;
  SetParent(contentView, m_hostWindow);
}

void EmbeddedNativeWindow::CloseWindow() {
  // Only notifies the callback; the host window is not destroyed here.
  if (m_viewCallbacks.onClose != nullptr) m_viewCallbacks.onClose(ExtensionId().c_str());
}

ZorbelWindowGeometry EmbeddedNativeWindow::GetBounds() {
  RECT rect{};
  GetWindowRect(m_hostWindow, &rect);
  return ZorbelWindowGeometry{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void EmbeddedNativeWindow::SetBounds(const ZorbelWindowGeometry& bounds) {
  MoveWindow(m_hostWindow, bounds.topleftx, bounds.toplefty, bounds.width, bounds.height, TRUE);
}

bool EmbeddedNativeWindow::HasFocus() { return FocusIsInside(m_hostWindow); }

void EmbeddedNativeWindow::Show() {
  // A hidden host window stays hidden here; SetVisible is the call that brings it up.
  if (m_hostWindow == nullptr || !IsWindowVisible(m_hostWindow)) return;
  ShowWindow(m_hostWindow, SW_SHOW);
  SetActiveWindow(m_hostWindow);
  // The message number is shared by all windows of this class and registered on the first Show
  // that gets this far.
  std::call_once(g_activateMessageOnce, [] {
    g_requestActivateMessage = RegisterWindowMessageW(u"com.norvane.zorbel.html.request-activate");
  });
  PostMessageW(m_hostWindow, g_requestActivateMessage, 0, 0);
  ShowWindow(m_contentView, SW_SHOW);
}

bool EmbeddedNativeWindow::IsVisible() { return IsWindowVisible(m_hostWindow) != FALSE; }

void EmbeddedNativeWindow::SetVisible(bool visible) { ShowWindow(m_hostWindow, visible ? SW_SHOW : SW_HIDE); }

std::string EmbeddedNativeWindow::GetTitle() {
  char* title = nullptr;
  ZorbelErrorCode result =
      Callbacks() != nullptr ? Callbacks()->GetWindowTitle(ExtensionId().c_str(), &title) : kNoGetTitleCallback;
  // Any other result, errors included, uses the returned string, with null read as an empty title.
  if (result == kNoGetTitleCallback) return WindowTextOf(m_hostWindow);
  return title != nullptr ? std::string(title) : std::string();
}

void EmbeddedNativeWindow::SetTitle(const char* title) {
  ZorbelErrorCode result =
      Callbacks() != nullptr ? Callbacks()->SetWindowTitle(ExtensionId().c_str(), title) : kNoSetTitleCallback;
  // Any other result, even an error, ends the call with the window text untouched.
  if (result != kNoSetTitleCallback) return;
  std::u16string wide = WindowTextToWide(title != nullptr ? title : "");
  SetWindowTextW(m_hostWindow, wide.c_str());
}

void EmbeddedNativeWindow::ResizeContent(uint32_t width, uint32_t height) {
  if (m_contentView == nullptr) return;
  if (m_adoptHostSize && IsWindowVisible(m_hostWindow)) {
    // Cleared before the nested call, so that call goes straight to SetWindowPos. With a host
    // window of 640 x 480, a first request for 200 x 150 gives 640 x 480, and later requests are
    // applied as given.
    m_adoptHostSize = false;
    ZorbelWindowGeometry bounds = GetBounds();
    ResizeContent(static_cast<uint32_t>(bounds.width), static_cast<uint32_t>(bounds.height));
    return;
  }
  SetWindowPos(m_contentView, nullptr, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), kPositionFlags);
}

LRESULT CALLBACK EmbeddedNativeWindow::EmbeddedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<EmbeddedNativeWindow*>(GetPropW(window, kObjectProperty));
  if (self != nullptr) {
    if (message == WM_SIZE && self->m_hostWindow != nullptr) {
      // The size is read from the window rather than from lParam. Before a view is attached,
      // ResizeContent returns without using it.
      RECT client{};
      GetClientRect(self->m_hostWindow, &client);
      self->ResizeContent(static_cast<uint32_t>(client.right - client.left),
                          static_cast<uint32_t>(client.bottom - client.top));
    } else if (message == WM_SHOWWINDOW && self->m_contentView != nullptr) {
      PostMessageW(self->m_contentView, message, wParam, lParam);
    }
  }
  return CallPreviousProcedure(window, kPreviousProcedureProperty, message, wParam, lParam);
}

}  // namespace quaxo::services::ui::window
