/*
 * Adds modal behaviour to the common frame by subclassing two windows under one property name: the
 * frame in Create and the content view in AttachContent. Activation of the frame disables the
 * host's top window; closing, hiding or destroying the dialog goes through ReleaseHost, which
 * undoes that. Both handlers end by calling the previous procedure, so the common frame's own
 * handling still runs.
 */
#include "Services/UI/Window/ModalNativeWindow.h"

#include "sabro/NorvaneSabro.h"

namespace quaxo::services::ui::window {
namespace {

constexpr const char* kModalProcName = "quaxo::zorbel::ui::window::MODAL_PROC_NAME";
constexpr DWORD kModalStyle = WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kFrameExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
constexpr WPARAM kEscapeKey = 27;

LRESULT CALLBACK ModalSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return MessageHandlerBinder::SubclassProc(window, message, wParam, lParam, kModalProcName);
}

}  // namespace

ModalNativeWindow::ModalNativeWindow(host::IApplicationCallbacks* callbacks) : NativeWindow(callbacks) {}

ModalNativeWindow::~ModalNativeWindow() = default;

void ModalNativeWindow::Create(const NativeWindowCreateInfo& info) {
  NativeWindow::Create(info);
  auto binder = std::make_unique<MessageHandlerBinder>(
      [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous) {
        return OnModalFrameEvent(window, message, wParam, lParam, previous);
      });
  binder->Bind(GetHWND(), kModalProcName, &ModalSubclassProc);
  m_frameBinder = std::move(binder);
}

void ModalNativeWindow::AttachContent(HWND contentView) {
  NativeWindow::AttachContent(contentView);
  // A binder holds one window at a time, so the binding to an earlier content view is cut before a
  // new one is made.
  DropBinder(m_contentBinder);
  auto binder = std::make_unique<MessageHandlerBinder>(
      [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous) {
        return OnModalContentEvent(window, message, wParam, lParam, previous);
      });
  binder->Bind(contentView, kModalProcName, &ModalSubclassProc);
  m_contentBinder = std::move(binder);
}

void ModalNativeWindow::CloseWindow() {
  // The host is enabled while the dialog still exists; with a disabled owner, destroying the
  // dialog would make the system activate some other window.
  ReleaseHost();
  DropBinder(m_contentBinder);
  DropBinder(m_frameBinder);
  NativeWindow::CloseWindow();
}

void ModalNativeWindow::SetVisible(bool visible) {
  bool wasVisible = IsVisible();
  ShowWindow(GetHWND(), visible ? SW_SHOW : SW_HIDE);
  // Showing a hidden dialog leaves the host to the dialog's activation.
  if (wasVisible || !visible) ReleaseHost();
}

DWORD ModalNativeWindow::GetWindowStyle(bool resizable) {
  return resizable ? kModalStyle | WS_THICKFRAME : kModalStyle;
}

DWORD ModalNativeWindow::GetWindowExStyle() { return kFrameExStyle; }

void ModalNativeWindow::ReleaseHost() {
  HWND host = HostTopWindow();
  if (host == nullptr) return;
  // Enabling comes before activating, since a disabled host could not take the input.
  EnableWindow(host, TRUE);
  SetActiveWindow(host);
  SABROUIChangeIsActive(true);
}

LRESULT ModalNativeWindow::OnModalFrameEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             WNDPROC previous) {
  if (message == WM_ACTIVATE && wParam == WA_ACTIVE) {
    HWND host = HostTopWindow();
    if (host != nullptr) {
      EnableWindow(host, FALSE);
      SABROUIChangeIsActive(false);
    }
  } else if (message == WM_CLOSE) {
    // This runs before the common close rule hides or destroys the frame. When the rule hides it,
    // SetVisible(false) calls ReleaseHost again, which only repeats the same state.
    ReleaseHost();
  }
  return CallPrevious(previous, window, message, wParam, lParam);
}

LRESULT ModalNativeWindow::OnModalContentEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                               WNDPROC previous) {
  // Posted, so the key message is finished before the close request is handled. The wParam is 0
  // here, whereas the common close rule posts 1.
  if (message == WM_KEYDOWN && wParam == kEscapeKey) PostMessageW(window, WM_HTML_CLOSE_REQUESTED, 0, 0);
  return CallPrevious(previous, window, message, wParam, lParam);
}

}  // namespace quaxo::services::ui::window
