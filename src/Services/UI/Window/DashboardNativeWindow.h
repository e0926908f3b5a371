// The window of a dashboard extension: a workspace window that the host hands out, which the
// content view fills (one pixel taller than its client area); it follows the palette library's
// visibility, bounds and workspace events. No frame and no title of its own.
//
// Host thread only, but IsVisible (see INativeWindow.h).
#pragma once

#include "Services/UI/Window/HtmlPanelNativeWindow.h"
#include "Services/UI/Window/NativeWindow.h"
#include "sabro/NorvaneSabro.h"

namespace quaxo::services::ui::window {

class DashboardNativeWindow final : public NativeWindow {
 public:
  explicit DashboardNativeWindow(host::IApplicationCallbacks* callbacks) : NativeWindow(callbacks) {}
  ~DashboardNativeWindow() override;

  void Create(const NativeWindowCreateInfo& info) override;
  HWND GetHWND() override { return m_hostWindow; }
  void AttachContent(HWND contentView) override;
  void CloseWindow() override;
  ZorbelWindowGeometry GetBounds() override;
  void SetBounds(const ZorbelWindowGeometry& bounds) override;
  NativeWindowSize GetMaxWindowSize() override { return {0, 0}; }
  void SetMaxWindowSize(NativeWindowSize) override {}
  NativeWindowSize GetMinWindowSize() override { return {0, 0}; }
  void SetMinWindowSize(NativeWindowSize) override {}
  bool HasFocus() override;
  void Show() override;
  bool IsVisible() override;
  void SetVisible(bool visible) override;
  std::string GetTitle() override { return std::string(); }
  void SetTitle(const char*) override {}
  bool BeginMove() override { return false; }
  bool BeginResize(int32_t) override { return false; }
  void ResizeContent(uint32_t width, uint32_t height) override;
  void CenterOnMonitor() override {}
  void ResizeContentForEngine(uint32_t width, uint32_t height) override { ResizeContent(width, height); }

 private:
  static LRESULT CALLBACK DashboardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static int32_t WidgetHandler(SABROEventCode code, SABROHostEvent event, void* context, SABRODictionary parameters);
  static int32_t WorkspaceHandler(SABROEventCode code, SABROHostEvent event, void* context, SABRODictionary parameters);
  // The content view at the host window's client size, one pixel taller.
  void FitContent();

  HWND m_hostWindow = nullptr;
  ZorbelHtmlViewCallbacks m_viewCallbacks{};
  HostEventHandlers m_hostEvents;
};

}  // namespace quaxo::services::ui::window
