// The window of a panel extension: no frame of its own; the host hands out a palette of its
// palette library, into which the content view goes. Sizes, labels, visibility and the
// minimised state go through the palette library; the palette is subclassed for its size and
// visibility, and host events of the palette and of the workspace reach the content view.
//
// Host thread only, but IsVisible (see INativeWindow.h). Host events run on the thread that
// installed the handlers, the host thread.
#pragma once

#include "Services/UI/Window/NativeWindow.h"
#include "sabro/NorvaneSabro.h"

namespace quaxo::services::ui::window {

// The palette library's handlers of a window the host hands out: one on the window's own event
// target and, when there is a workspace, one for the four workspace events. Panels and dashboards.
class HostEventHandlers {
 public:
  void Install(HWND hostWindow, void* owner, SABROHostEventHandlerFunction widget, const SABROEventCode* widgetCodes,
               uint32_t widgetCount, SABROHostEventHandlerFunction workspace);
  // Removes what Install installed, when ShouldRemoveHostEventHandlers(appId) allows it.
  void Remove(const std::string& appId);

 private:
  SABROHostEventTarget m_widgetTarget = nullptr;
  SABROHostEventTarget m_workspaceTarget = nullptr;
  SABROHostEventHandler m_widgetHandler{};
  SABROHostEventHandler m_workspaceHandler{};
};

class HtmlPanelNativeWindow final : public NativeWindow {
 public:
  explicit HtmlPanelNativeWindow(host::IApplicationCallbacks* callbacks);
  ~HtmlPanelNativeWindow() override;

  void Create(const NativeWindowCreateInfo& info) override;
  HWND GetHWND() override { return m_palette; }
  void AttachContent(HWND contentView) override;
  void CloseWindow() override;
  ZorbelWindowGeometry GetBounds() override;
  void SetBounds(const ZorbelWindowGeometry& bounds) override;
  NativeWindowSize GetMaxWindowSize() override;
  void SetMaxWindowSize(NativeWindowSize size) override;
  NativeWindowSize GetMinWindowSize() override;
  void SetMinWindowSize(NativeWindowSize size) override;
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
  void Minimize() override;
  void Restore() override;
  bool IsMinimized() override;
  void ResizeContentForEngine(uint32_t width, uint32_t height) override { ResizeContent(width, height); }

  // Renders the content view into `deviceContext` (the content view's WM_PRINTCLIENT of a
  // panel); "Error drawing window" at ERROR when it cannot.
  static void PrintContentView(INativeWindow* panel, HWND contentView, HDC deviceContext);

  // The workspace events, shared with the dashboard: the content view of `hostWindow`.
  static int32_t HandleWorkspaceEvent(SABROEventCode code, HWND hostWindow, HWND contentView);
  // 'wevc', shared with the dashboard: the 'visb' parameter (false when it cannot be read),
  // and the content view shown or hidden and told so (2028).
  static bool ReadVisibleParameter(SABRODictionary parameters, bool* visible);
  static void ApplyContentVisibility(HWND contentView, bool visible);

 private:
  static LRESULT CALLBACK PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static int32_t WidgetHandler(SABROEventCode code, SABROHostEvent event, void* context, SABRODictionary parameters);
  static int32_t WorkspaceHandler(SABROEventCode code, SABROHostEvent event, void* context, SABRODictionary parameters);

  HWND m_palette = nullptr;
  bool m_adoptPaletteSize = false;
  ZorbelHtmlViewCallbacks m_viewCallbacks{};
  NativeWindowSize m_welcomeScreenSize{0, 0};
  HostEventHandlers m_hostEvents;
};

// Whether the handlers installed on host-event targets are removed now: always, except while
// the library is terminating in a host other than "ZVTA", whose library removes them itself.
bool ShouldRemoveHostEventHandlers(const std::string& appId);

// Puts the content view of a panel or dashboard into the host's window: under the host window's
// second child when it has one, else under the window itself.
void AttachToHostWindow(HWND hostWindow, HWND contentView);

}  // namespace quaxo::services::ui::window
