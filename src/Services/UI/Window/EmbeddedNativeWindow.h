// The window of an embedded extension: a child window that the host hands out, which the
// content view fills at the host window's own size; no palette-library events. No frame, so the
// frame operations (centring, moving, sizing by the user) do nothing.
//
// Host thread only, but IsVisible (see INativeWindow.h).
#pragma once

#include "Services/UI/Window/NativeWindow.h"

namespace quaxo::services::ui::window {

class EmbeddedNativeWindow final : public NativeWindow {
 public:
  explicit EmbeddedNativeWindow(host::IApplicationCallbacks* callbacks) : NativeWindow(callbacks) {}
  ~EmbeddedNativeWindow() override;

  void Create(const NativeWindowCreateInfo& info) override;
  HWND GetHWND() override { return m_hostWindow; }
  void AttachContent(HWND contentView) override;
  void CloseWindow() override;
  ZorbelWindowGeometry GetBounds() override;
  void SetBounds(const ZorbelWindowGeometry& bounds) override;
  NativeWindowSize GetMaxWindowSize() override { return {200, 200}; }
  void SetMaxWindowSize(NativeWindowSize) override {}
  NativeWindowSize GetMinWindowSize() override { return {200, 200}; }
  void SetMinWindowSize(NativeWindowSize) override {}
  bool HasFocus() override;
  void Show() override;
  bool IsVisible() override;
  void SetVisible(bool visible) override;
  std::string GetTitle() override;
  void SetTitle(const char* title) override;
  bool BeginMove() override { return false; }
  bool BeginResize(int32_t) override { return false; }
  void ResizeContent(uint32_t width, uint32_t height) override;
  void CenterOnMonitor() override {}
  // The engine's size requests are not followed: the content keeps the host window's size.
  void ResizeContentForEngine(uint32_t, uint32_t) override {}

 private:
  static LRESULT CALLBACK EmbeddedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hostWindow = nullptr;
  ZorbelHtmlViewCallbacks m_viewCallbacks{};
  bool m_adoptHostSize = false;
};

}  // namespace quaxo::services::ui::window
