/*
 * Adds modeless behaviour to the common frame through one binder, attached in Create once the
 * frame exists. Its handler sees each frame message first, hands activation or keys to the host's
 * top window where needed, and then passes the message on to the common frame procedure. Without a
 * host window it only passes messages on.
 */
#include "Services/UI/Window/ModelessNativeWindow.h"

#include "Internal/Report.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::services::ui::window {
namespace {

constexpr const char* kModelessProcName = "quaxo::zorbel::ui::window::MODELESS_PROC_NAME";
constexpr DWORD kModelessStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD kFrameExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;

LRESULT CALLBACK ModelessSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return MessageHandlerBinder::SubclassProc(window, message, wParam, lParam, kModelessProcName);
}

}  // namespace

ModelessNativeWindow::ModelessNativeWindow(host::IApplicationCallbacks* callbacks) : NativeWindow(callbacks) {}

ModelessNativeWindow::~ModelessNativeWindow() = default;

void ModelessNativeWindow::Create(const NativeWindowCreateInfo& info) {
  NativeWindow::Create(info);
  auto binder = std::make_unique<MessageHandlerBinder>(
      [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous) {
        return HandleModelessWindowEvent(window, message, wParam, lParam, previous);
      });
  binder->Bind(GetHWND(), kModelessProcName, &ModelessSubclassProc);
  m_frameBinder = std::move(binder);
}

void ModelessNativeWindow::CloseWindow() {
  // Unbinding first keeps the messages of the frame's destruction away from this object's handler.
  DropBinder(m_frameBinder);
  NativeWindow::CloseWindow();
  // The activation moves only after the frame is gone, and only when there is a host window.
  if (HostTopWindow() != nullptr) SetActiveWindow(HostTopWindow());
}

DWORD ModelessNativeWindow::GetWindowStyle(bool resizable) {
  return resizable ? kModelessStyle | WS_THICKFRAME : kModelessStyle;
}

DWORD ModelessNativeWindow::GetWindowExStyle() { return kFrameExStyle; }

LRESULT ModelessNativeWindow::HandleModelessWindowEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                        WNDPROC previous) {
  HWND host = HostTopWindow();
  if (message == WM_CLOSE) {
    // A frame that is merely hidden never reaches CloseWindow here, so the host is activated now,
    // before the close rule hides the frame.
    if (!IsDestroyOnClose() && host != nullptr) {
      internal::Report(kadrel::util::kLogInfo, "ModelessNativeWindow::HandleModelessWindowEvent: received WM_CLOSE");
      SetActiveWindow(host);
    }
  } else if ((message == WM_KEYDOWN || message == WM_KEYUP) && host != nullptr) {
    // The host gets a posted copy; the frame still handles the key itself, so Escape also reaches
    // the common close rule.
    PostMessageW(host, message, wParam, lParam);
  }
  return CallPrevious(previous, window, message, wParam, lParam);
}

}  // namespace quaxo::services::ui::window
