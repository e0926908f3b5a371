// The window of a modeless (and custom) extension: a frame of its own that passes its keys on
// to the host's top window and gives the activation back to it when closed.
//
// Host thread only, but IsVisible and GetScaleFactor (see INativeWindow.h). The frame binder
// lives from Create until CloseWindow, which must come before the window is deleted.
#pragma once

#include <memory>

#include "Services/UI/Window/MessageHandlerBinder.h"
#include "Services/UI/Window/NativeWindow.h"

namespace quaxo::services::ui::window {

class ModelessNativeWindow final : public NativeWindow {
 public:
  explicit ModelessNativeWindow(host::IApplicationCallbacks* callbacks);
  ~ModelessNativeWindow() override;

  void Create(const NativeWindowCreateInfo& info) override;
  void CloseWindow() override;
  DWORD GetWindowStyle(bool resizable) override;
  DWORD GetWindowExStyle() override;

  LRESULT HandleModelessWindowEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous);

 private:
  std::unique_ptr<MessageHandlerBinder> m_frameBinder;
};

}  // namespace quaxo::services::ui::window
