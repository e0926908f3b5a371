/*
 * Runs a dashboard extension inside a window obtained from the host, with its own window procedure
 * placed in front of the host's. Create has to come first, because it obtains that window and
 * installs the event handlers; AttachContent then supplies the view to be sized and shown. Bounds
 * events end in FitContent, visibility events go straight to the view, and workspace events share
 * the panel window's code. Without a host window, the attaching, sizing and showing calls do
 * nothing.
 */
#include "Services/UI/Window/DashboardNativeWindow.h"

#include "ZorbelState.h"

namespace quaxo::services::ui::window {
namespace {

// The null insert-after handle passed to SetWindowPos is ignored thanks to SWP_NOZORDER.
constexpr UINT kPositionFlags = SWP_NOZORDER | SWP_NOACTIVATE;
constexpr const char16_t* kObjectProperty = u"quaxo.zorbel.ui.window.DashboardNativeWindow";
constexpr const char16_t* kPreviousProcedureProperty =
    u"quaxo.zorbel.ui.window.DashboardNativeWindow.DefaultWindowProc";

}  // namespace

DashboardNativeWindow::~DashboardNativeWindow() {
  // Null means that Create obtained no window, so there is no subclass and no handler to undo.
  if (m_hostWindow == nullptr) return;
  RestoreHostWindow(m_hostWindow, kObjectProperty, kPreviousProcedureProperty);
  m_hostEvents.Remove(GetAppId());
}

void DashboardNativeWindow::Create(const NativeWindowCreateInfo& info) {
  KeepCreateInfo(info);
  m_hostWindow = ObtainHostWindow(info, &m_viewCallbacks);
  if (m_hostWindow == nullptr) return;

  SubclassHostWindow(m_hostWindow, &DashboardWindowProc, kObjectProperty, kPreviousProcedureProperty, this);
  const SABROEventCode widgetCodes[] = {SABRO_EVENT_WIDGET_VISIBILITY_CHANGED, SABRO_EVENT_WIDGET_BOUNDS_CHANGED};
  m_hostEvents.Install(m_hostWindow, this, &WidgetHandler, widgetCodes, 2, &WorkspaceHandler);
}

void DashboardNativeWindow::AttachContent(HWND contentView) {
  if (m_hostWindow == nullptr) return;
  m_contentView = contentView;
  AttachToHostWindow(m_hostWindow, contentView);
}

void DashboardNativeWindow::CloseWindow() {
  if (m_viewCallbacks.onClose != nullptr) m_viewCallbacks.onClose(ExtensionId().c_str());
}

ZorbelWindowGeometry DashboardNativeWindow::GetBounds() {
  RECT rect{};
  if (m_hostWindow != nullptr) GetWindowRect(m_hostWindow, &rect);
  // Turns edges into a size: a rectangle from (100, 50) to (400, 250) gives 300 x 200 at (100,
  // 50). Without a host window all four values are zero.
  return ZorbelWindowGeometry{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void DashboardNativeWindow::SetBounds(const ZorbelWindowGeometry& bounds) {
  if (m_hostWindow != nullptr)
    MoveWindow(m_hostWindow, bounds.topleftx, bounds.toplefty, bounds.width, bounds.height, TRUE);
}

bool DashboardNativeWindow::HasFocus() { return FocusIsInside(m_hostWindow); }

void DashboardNativeWindow::Show() {
  if (m_hostWindow == nullptr) return;
  ShowWindow(m_hostWindow, SW_SHOW);
  SetActiveWindow(m_hostWindow);
  ShowWindow(m_contentView, SW_SHOW);
}

bool DashboardNativeWindow::IsVisible() { return m_hostWindow != nullptr && IsWindowVisible(m_hostWindow); }

void DashboardNativeWindow::SetVisible(bool visible) {
  if (m_hostWindow != nullptr) ShowWindow(m_hostWindow, visible ? SW_SHOWNORMAL : SW_HIDE);
}

// The requested size is ignored, since the host window's client area alone decides the content
// size.
void DashboardNativeWindow::ResizeContent(uint32_t, uint32_t) { FitContent(); }

void DashboardNativeWindow::FitContent() {
  if (m_contentView == nullptr || m_hostWindow == nullptr) return;
  RECT client{};
  GetClientRect(m_hostWindow, &client);
  // Keeps the low 16 bits of each dimension; with the extra pixel below, a client area of 300 x
  // 200 gives a view of 300 x 201.
  int32_t width = static_cast<int32_t>(static_cast<uint32_t>(client.right - client.left) % 65536);
  int32_t height = static_cast<int32_t>(static_cast<uint32_t>(client.bottom - client.top) % 65536);
  SetWindowPos(m_contentView, nullptr, 0, 0, width, height + 1, kPositionFlags);
}

LRESULT CALLBACK DashboardNativeWindow::DashboardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<DashboardNativeWindow*>(GetPropW(window, kObjectProperty));
  // Posted rather than sent, so the view handles it later from its queue, while the host's own
  // procedure still gets the original message.
  if (self != nullptr && message == WM_SHOWWINDOW && self->m_contentView != nullptr)
    PostMessageW(self->m_contentView, message, wParam, lParam);
  return CallPreviousProcedure(window, kPreviousProcedureProperty, message, wParam, lParam);
}

int32_t DashboardNativeWindow::WidgetHandler(SABROEventCode code, SABROHostEvent, void* context,
                                             SABRODictionary parameters) {
  auto* self = static_cast<DashboardNativeWindow*>(context);
  // IsTerminating is tested first, so the context pointer is not dereferenced during termination.
  if (internal::IsTerminating() || self->m_hostWindow == nullptr) return SABRO_EVENT_NOT_HANDLED;
  if (code == SABRO_EVENT_WIDGET_VISIBILITY_CHANGED) {
    bool visible = false;
    if (!HtmlPanelNativeWindow::ReadVisibleParameter(parameters, &visible)) return SABRO_EVENT_FAILED;
    if (self->m_contentView != nullptr) HtmlPanelNativeWindow::ApplyContentVisibility(self->m_contentView, visible);
    return SABRO_EVENT_HANDLED;
  }
  // A bounds change is reported as not handled even though the content has been refitted, so the
  // event is not claimed here.
  if (code == SABRO_EVENT_WIDGET_BOUNDS_CHANGED) self->FitContent();
  return SABRO_EVENT_NOT_HANDLED;
}

int32_t DashboardNativeWindow::WorkspaceHandler(SABROEventCode code, SABROHostEvent, void* context, SABRODictionary) {
  auto* self = static_cast<DashboardNativeWindow*>(context);
  return HtmlPanelNativeWindow::HandleWorkspaceEvent(code, self->m_hostWindow, self->m_contentView);
}

}  // namespace quaxo::services::ui::window
