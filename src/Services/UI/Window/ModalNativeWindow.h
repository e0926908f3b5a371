// The window of a modal-dialog extension: a frame of its own, owned by the host's top window,
// which it disables while the dialog is active. Escape in the content view asks the extension
// to close (close type 0), whatever the host close flag says.
//
// Host thread only, but IsVisible and GetScaleFactor (see INativeWindow.h). The binders live
// from Create (frame) or AttachContent (content view) until CloseWindow, which must come before
// the window is deleted.
#pragma once

#include <memory>

#include "Services/UI/Window/MessageHandlerBinder.h"
#include "Services/UI/Window/NativeWindow.h"

namespace quaxo::services::ui::window {

class ModalNativeWindow final : public NativeWindow {
 public:
  explicit ModalNativeWindow(host::IApplicationCallbacks* callbacks);
  ~ModalNativeWindow() override;

  // Raise the binder's error when the frame or the content view is bound already.
  void Create(const NativeWindowCreateInfo& info) override;
  void AttachContent(HWND contentView) override;
  void CloseWindow() override;
  void SetVisible(bool visible) override;
  DWORD GetWindowStyle(bool resizable) override;
  DWORD GetWindowExStyle() override;

  LRESULT OnModalFrameEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous);
  LRESULT OnModalContentEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous);

 private:
  // The host top window enabled and active again, and the palette library told so.
  void ReleaseHost();

  std::unique_ptr<MessageHandlerBinder> m_frameBinder;
  std::unique_ptr<MessageHandlerBinder> m_contentBinder;
};

}  // namespace quaxo::services::ui::window
