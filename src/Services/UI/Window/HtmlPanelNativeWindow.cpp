/*
 * Places an HTML content view in a palette and keeps their sizes and visibility in step. Create
 * obtains the palette, subclasses it and installs the host-event handlers; AttachContent then
 * supplies the view. Sizes travel both ways: ResizeContent asks the palette for a size and applies
 * what it reports back, while WM_SIZE carries the palette's own changes to the view. Two one-time
 * states, m_adoptPaletteSize and m_welcomeScreenSize, let a size set by the host win over the
 * first requested one. The child attachment, handler registration and workspace handling also
 * serve the dashboard window.
 */
#include "Services/UI/Window/HtmlPanelNativeWindow.h"

#include <cstdlib>
#include <vector>

#include "Internal/Report.h"
#include "Utility/TextConversion.h"
#include "ZorbelState.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::services::ui::window {
namespace {

using internal::Report;
constexpr int32_t kWarn = kadrel::util::kLogWarn;
constexpr UINT kPositionFlags = SWP_NOZORDER | SWP_NOACTIVATE;
constexpr const char16_t* kObjectProperty = u"quaxo.zorbel.ui.window.HtmlPanelNativeWindow";
constexpr const char16_t* kPreviousProcedureProperty =
    u"quaxo.zorbel.ui.window.HtmlPanelNativeWindow.DefaultWindowProc";
// Both codes are also used when there is no callbacks object, which sends the title calls to the
// palette's labels.
constexpr ZorbelErrorCode kNoSetTitleCallback = 57;
constexpr ZorbelErrorCode kNoGetTitleCallback = 58;
constexpr int32_t kFloatingDockAnchor = 4;

// Cuts toward zero instead of rounding: 249.9 becomes 249.
int32_t Truncated(float value) { return static_cast<int32_t>(value); }

NativeWindowSize ToSize(SABROSize size) { return NativeWindowSize{Truncated(size.width), Truncated(size.height)}; }

bool IsPositive(SABROSize size) { return size.width > 0 && size.height > 0; }

// The host window's client size, each dimension modulo 65536.
NativeWindowSize ClientSizeOf(HWND hostWindow) {
  RECT client{};
  GetClientRect(hostWindow, &client);
  return NativeWindowSize{std::abs(client.right - client.left) % 65536, std::abs(client.bottom - client.top) % 65536};
}

}  // namespace

// Outside termination the answer is always true; during termination the handlers stay registered,
// except for the app id "ZVTA".
bool ShouldRemoveHostEventHandlers(const std::string& appId) { return !internal::IsTerminating() || appId == "ZVTA"; }

void AttachToHostWindow(HWND hostWindow, HWND contentView) {
  // Prefers the second child in z-order as parent. With children A and B the view goes into B;
  // with one child or none it goes directly into the host window.
  HWND firstChild = GetWindow(hostWindow, GW_CHILD);
  HWND parent = firstChild != nullptr ? GetWindow(firstChild, GW_HWNDNEXT) : nullptr;
  SetParent(contentView, parent != nullptr ? parent : hostWindow);
}

// The owner pointer is stored as the context of both handlers, so the owner has to call Remove
// before it goes away. The handler records are members because they are registered by address and
// removed through the same address.
void HostEventHandlers::Install(HWND hostWindow, void* owner, SABROHostEventHandlerFunction widget,
                                const SABROEventCode* widgetCodes, uint32_t widgetCount,
                                SABROHostEventHandlerFunction workspace) {
  m_widgetTarget = SABROWidgetGetHostEventTarget(hostWindow);
  SABROWidget workspaceWidget = nullptr;
  // If the workspace cannot be obtained, its target stays null and only the widget handler is
  // installed; Remove makes the same test.
  if (SABROGetWorkspaceTarget(&workspaceWidget) == SABRO_NO_ERROR)
    m_workspaceTarget = SABROWidgetGetHostEventTarget(workspaceWidget);
  m_widgetHandler = SABROHostEventHandler{owner, widget};
  SABROHostEventInstallHandler(m_widgetTarget, &m_widgetHandler, widgetCount, widgetCodes);
  if (m_workspaceTarget != nullptr) {
    m_workspaceHandler = SABROHostEventHandler{owner, workspace};
    const SABROEventCode workspaceCodes[] = {SABRO_EVENT_MDST, SABRO_EVENT_MDCP, SABRO_EVENT_IRND, SABRO_EVENT_WLCP};
    SABROHostEventInstallHandler(m_workspaceTarget, &m_workspaceHandler, 4, workspaceCodes);
  }
}

void HostEventHandlers::Remove(const std::string& appId) {
  if (!ShouldRemoveHostEventHandlers(appId)) return;
  if (m_widgetTarget != nullptr) SABROHostEventRemoveHandler(m_widgetTarget, &m_widgetHandler);
  if (m_workspaceTarget != nullptr) SABROHostEventRemoveHandler(m_workspaceTarget, &m_workspaceHandler);
}

HtmlPanelNativeWindow::HtmlPanelNativeWindow(host::IApplicationCallbacks* callbacks) : NativeWindow(callbacks) {}

HtmlPanelNativeWindow::~HtmlPanelNativeWindow() {
  // The previous window procedure goes back first, so later palette messages no longer look up
  // this object.
  RestoreHostWindow(m_palette, kObjectProperty, kPreviousProcedureProperty);
  m_hostEvents.Remove(GetAppId());
}

void HtmlPanelNativeWindow::Create(const NativeWindowCreateInfo& info) {
  KeepCreateInfo(info);
  m_palette = ObtainHostWindow(info, &m_viewCallbacks);
  if (m_palette == nullptr) return;

  // A visible palette already has a size worth keeping, so the first ResizeContent adopts it. A
  // hidden one gets the requested geometry, clamped by SetBounds.
  if (IsVisible())
    m_adoptPaletteSize = true;
  else
    SetBounds(info.geometry);

  // Comes after SetBounds, so size messages caused by that call do not pass through
  // PanelWindowProc.
  SubclassHostWindow(m_palette, &PanelWindowProc, kObjectProperty, kPreviousProcedureProperty, this);

  // Bounds events are not requested, because size changes reach this class as WM_SIZE.
  const SABROEventCode widgetCodes[] = {SABRO_EVENT_WIDGET_VISIBILITY_CHANGED};
  m_hostEvents.Install(m_palette, this, &WidgetHandler, widgetCodes, 1, &WorkspaceHandler);
}

void HtmlPanelNativeWindow::AttachContent(HWND contentView) {
  m_contentView = contentView;
  AttachToHostWindow(m_palette, contentView);
}

void HtmlPanelNativeWindow::CloseWindow() {
  if (m_viewCallbacks.onClose != nullptr) m_viewCallbacks.onClose(ExtensionId().c_str());
}

ZorbelWindowGeometry HtmlPanelNativeWindow::GetBounds() {
  SABROSize size = SABROPaletteGetSize(m_palette);
  SABROPoint origin{0, 0};
  // The dock is taken to be three parents above the palette. Only a floating dock supplies an
  // origin; otherwise the position is (0, 0). A floating palette at (120.6, 80.2) sized 300 x
  // 400.5 is reported as 300 x 400 at (120, 80).
  SABROWidget dock = SABROWidgetGetParent(SABROWidgetGetParent(SABROWidgetGetParent(m_palette)));
  if (SABRODockGetAnchor(dock) == kFloatingDockAnchor) origin = SABRODockGetPreferredOrigin(dock);
  return ZorbelWindowGeometry{Truncated(origin.x), Truncated(origin.y), Truncated(size.width), Truncated(size.height)};
}

// Only the size is used; the position in the argument is ignored. The maximum is applied last, so
// it wins if the limits conflict. With limits of 200 and 600, a width of 100 becomes 200 and one
// of 900 becomes 600.
void HtmlPanelNativeWindow::SetBounds(const ZorbelWindowGeometry& bounds) {
  SABROSize minimum = SABROPaletteGetMinimumSize(m_palette);
  SABROSize maximum = SABROPaletteGetMaximumSize(m_palette);
  SABROSize size{static_cast<float>(bounds.width), static_cast<float>(bounds.height)};
  if (size.width < minimum.width) size.width = minimum.width;
  if (size.height < minimum.height) size.height = minimum.height;
  if (size.width > maximum.width) size.width = maximum.width;
  if (size.height > maximum.height) size.height = maximum.height;
  SABROPaletteChangePreferredSizes(m_palette, size);
}

NativeWindowSize HtmlPanelNativeWindow::GetMaxWindowSize() { return ToSize(SABROPaletteGetMaximumSize(m_palette)); }

NativeWindowSize HtmlPanelNativeWindow::GetMinWindowSize() { return ToSize(SABROPaletteGetMinimumSize(m_palette)); }

void HtmlPanelNativeWindow::SetMaxWindowSize(NativeWindowSize size) {
  if (size.width <= 0 || size.height <= 0) {
    Report(kWarn, "SetMaxWindowSize requires width & hight to be positive. SetMaxWindowSize operation discarded");
    return;
  }
  // The current size becomes the preferred one, cut to the new maximum: a palette of 500 x 400
  // with a maximum of 300 x 600 prefers 300 x 400. The existing minimum is passed on unchanged.
  SABROSize preferred = SABROPaletteGetSize(m_palette);
  SABROSize minimum = SABROPaletteGetMinimumSize(m_palette);
  SABROSize maximum{static_cast<float>(size.width), static_cast<float>(size.height)};
  if (preferred.width > maximum.width) preferred.width = maximum.width;
  if (preferred.height > maximum.height) preferred.height = maximum.height;
  // The new maximum is positive by now, so this can only come from the palette's own size being
  // zero or negative.
  if (!IsPositive(preferred)) {
    Report(kWarn,
           "SetMaxWindowSize requires constrained/unconstrained preferred size width & hight to be positive. Setting "
           "it to minimum or default");
    preferred = IsPositive(minimum) ? minimum : SABROSize{200, 200};
  }
  SABROPaletteChangeSizes(m_palette, minimum, preferred, preferred, maximum);
}

void HtmlPanelNativeWindow::SetMinWindowSize(NativeWindowSize size) {
  // The current size is raised to the new minimum: 250 x 300 with a minimum of 300 x 200 prefers
  // 300 x 300. Unlike the maximum, a minimum of zero is accepted.
  SABROSize preferred = SABROPaletteGetSize(m_palette);
  SABROSize maximum = SABROPaletteGetMaximumSize(m_palette);
  SABROSize minimum{static_cast<float>(size.width), static_cast<float>(size.height)};
  if (preferred.width < minimum.width) preferred.width = minimum.width;
  if (preferred.height < minimum.height) preferred.height = minimum.height;
  // Reached when a dimension is not positive in either the current size or the minimum. A palette
  // of 0 x 300 with a minimum of 0 x 100 stays at 0 x 300, and as that minimum is not positive
  // either, 200 x 200 is used.
  if (!IsPositive(preferred)) {
    Report(kWarn,
           "SetMinWindowSize requires constrained/unconstrained preferred size width & hight to be positive. Setting "
           "it to minimum or default");
    preferred = IsPositive(minimum) ? minimum : SABROSize{200, 200};
  }
  SABROPaletteChangeSizes(m_palette, minimum, preferred, preferred, maximum);
}

bool HtmlPanelNativeWindow::HasFocus() { return FocusIsInside(m_palette); }

void HtmlPanelNativeWindow::Show() {
  SABROPaletteShow(m_palette, true);
  ShowWindow(m_contentView, SW_SHOW);
  // Show also moves the keyboard focus to the content; SetVisible changes the palette alone and
  // makes no focus call.
  SetFocus(m_contentView);
}

bool HtmlPanelNativeWindow::IsVisible() { return SABROWidgetGetEffectiveVisibility(m_palette); }

void HtmlPanelNativeWindow::SetVisible(bool visible) {
  if (visible)
    SABROPaletteShow(m_palette, false);
  else
    SABROPaletteHide(m_palette);
}

std::string HtmlPanelNativeWindow::GetTitle() {
  char* title = nullptr;
  ZorbelErrorCode result =
      Callbacks() != nullptr ? Callbacks()->GetWindowTitle(ExtensionId().c_str(), &title) : kNoGetTitleCallback;
  // Only this code leads to the palette's label. After any other result the callback's string
  // counts, and null gives an empty title.
  if (result == kNoGetTitleCallback) {
    SABROString label = SABROPaletteCopyLabel(m_palette, 0);
    std::string text =
        utility::WideToUtf8(SABROStringGetCharacters(label), static_cast<int>(SABROStringGetLength(label)));
    // The label is a copy that this method must release, and only after its characters have been
    // converted.
    SABROStringRelease(label);
    return text;
  }
  return title != nullptr ? std::string(title) : std::string();
}

void HtmlPanelNativeWindow::SetTitle(const char* title) {
  ZorbelErrorCode result =
      Callbacks() != nullptr ? Callbacks()->SetWindowTitle(ExtensionId().c_str(), title) : kNoSetTitleCallback;
  // Any other result, including an error, leaves the palette's labels as they are.
  if (result != kNoSetTitleCallback) return;
  std::u16string wide = WindowTextToWide(title != nullptr ? title : "");
  // Labels 0 and 1 get the same text; GetTitle reads back label 0.
  SABROPaletteChangeLabel(m_palette, 0, wide.c_str());
  SABROPaletteChangeLabel(m_palette, 1, wide.c_str());
}

void HtmlPanelNativeWindow::ResizeContent(uint32_t width, uint32_t height) {
  if (m_contentView == nullptr) return;
  if (m_adoptPaletteSize && IsVisible()) {
    // Both states are cleared before the nested call, so it goes straight to the sizing steps
    // below and the recursion ends after one level.
    m_adoptPaletteSize = false;
    m_welcomeScreenSize = {0, 0};
    ZorbelWindowGeometry bounds = GetBounds();
    ResizeContent(static_cast<uint32_t>(bounds.width), static_cast<uint32_t>(bounds.height));
    return;
  }
  // This size was recorded by PanelWindowProc before there was a view, and it replaces the request
  // once. With 1280 x 700 remembered, a request for 800 x 600 gives 1280 x 700, and the next
  // request is taken as it is.
  if (m_welcomeScreenSize.width != 0 || m_welcomeScreenSize.height != 0) {
    NativeWindowSize remembered = m_welcomeScreenSize;
    m_welcomeScreenSize = {0, 0};
    ResizeContent(static_cast<uint32_t>(remembered.width), static_cast<uint32_t>(remembered.height));
    return;
  }
  SABROPaletteChangePreferredSizes(m_palette, SABROSize{static_cast<float>(width), static_cast<float>(height)});
  // Read back because the palette may settle on a size other than the one requested, and the view
  // has to match the palette.
  SABROSize size = SABROPaletteGetSize(m_palette);
  float scale = GetScaleFactor();
  // The monitor factor counts only where per-monitor scaling applies and is 1 elsewhere. A palette
  // of 300 x 200 with a scale of 1.5 and a monitor factor of 1 gives a view of 450 x 300.
  float monitorScale = PerMonitorScalingApplies() ? GetSystemScaleFactor(m_contentView) : 1.0f;
  SetWindowPos(m_contentView, nullptr, 0, 0, Truncated(size.width * scale * monitorScale),
               Truncated(size.height * scale * monitorScale), kPositionFlags);
}

void HtmlPanelNativeWindow::Minimize() {
  if (m_palette != nullptr) SABROPaletteChangeIsMinimized(m_palette, true);
}

void HtmlPanelNativeWindow::Restore() {
  if (m_palette != nullptr) SABROPaletteChangeIsMinimized(m_palette, false);
}

bool HtmlPanelNativeWindow::IsMinimized() { return SABROPaletteGetIsMinimized(m_palette); }

LRESULT CALLBACK HtmlPanelNativeWindow::PanelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<HtmlPanelNativeWindow*>(GetPropW(window, kObjectProperty));
  if (self != nullptr) {
    if (message == WM_SIZE) {
      // Each half of lParam is read as a signed 16-bit number: 0x01E00280 means 640 x 480, while a
      // half of 0xFFFF becomes -1 and fails the test below.
      int32_t width = static_cast<int16_t>(LOWORD(lParam));
      int32_t height = static_cast<int16_t>(HIWORD(lParam));
      if (self->m_contentView != nullptr) {
        // A zero or negative dimension leaves the view at its last size. Either way the remembered
        // size is dropped, as the view now follows the palette directly.
        if (width > 0 && height > 0) SetWindowPos(self->m_contentView, nullptr, 0, 0, width, height, kPositionFlags);
        self->m_welcomeScreenSize = {0, 0};
      } else {
        // With no view to resize yet, the size is kept for the first ResizeContent, but only if
        // this palette is the workspace's welcome screen.
        SABROWidget welcomeScreen = nullptr;
        if (SABROWorkspaceGetWelcomeScreen(&welcomeScreen) == SABRO_NO_ERROR && welcomeScreen == self->m_palette)
          self->m_welcomeScreenSize = {width, height};
      }
    } else if (message == WM_SHOWWINDOW && self->m_contentView != nullptr) {
      // Posted, so the view handles it from its queue after this procedure has moved on.
      PostMessageW(self->m_contentView, message, wParam, lParam);
    }
  }
  return CallPreviousProcedure(window, kPreviousProcedureProperty, message, wParam, lParam);
}

// Writes to `visible` only on success; after a false result the caller's value is unchanged.
bool HtmlPanelNativeWindow::ReadVisibleParameter(SABRODictionary parameters, bool* visible) {
  uint8_t value = 0;
  if (SABRODictionaryGetValue(parameters, SABRO_KEY_VISIBLE, SABRO_TYPE_BOOL, 1, nullptr, &value) != SABRO_NO_ERROR)
    return false;
  *visible = value != 0;
  return true;
}

void HtmlPanelNativeWindow::ApplyContentVisibility(HWND contentView, bool visible) {
  ShowWindow(contentView, visible ? SW_SHOW : SW_HIDE);
  // Sent rather than posted, so the view has processed the change before this method returns. It
  // comes after ShowWindow, when the window state already matches the message.
  SendMessageW(contentView, WM_HTML_VISIBILITY_CHANGED, visible ? 1 : 0, 0);
}

int32_t HtmlPanelNativeWindow::WidgetHandler(SABROEventCode code, SABROHostEvent, void* context,
                                             SABRODictionary parameters) {
  auto* self = static_cast<HtmlPanelNativeWindow*>(context);
  // The termination test stands first, so that the context pointer is not dereferenced once
  // termination has begun.
  if (internal::IsTerminating() || self->m_palette == nullptr || code != SABRO_EVENT_WIDGET_VISIBILITY_CHANGED)
    return SABRO_EVENT_NOT_HANDLED;
  bool visible = false;
  bool failed = !ReadVisibleParameter(parameters, &visible);
  // A readable value with a view is applied silently. The other cases log the warning: a missing
  // view still counts as handled, and only an unreadable parameter is returned as failed.
  if (self->m_contentView != nullptr && !failed) {
    ApplyContentVisibility(self->m_contentView, visible);
    return SABRO_EVENT_HANDLED;
  }
  Report(kWarn, "Handle SABROHostEvent_WidgetEffectiveVisibilityChanged error");
  return failed ? SABRO_EVENT_FAILED : SABRO_EVENT_HANDLED;
}

int32_t HtmlPanelNativeWindow::WorkspaceHandler(SABROEventCode code, SABROHostEvent, void* context, SABRODictionary) {
  auto* self = static_cast<HtmlPanelNativeWindow*>(context);
  return HandleWorkspaceEvent(code, self->m_palette, self->m_contentView);
}

// Takes the two windows instead of an object so that the dashboard window can call it too. The
// handled events return SABRO_EVENT_HANDLED even when there is no view to act on.
int32_t HtmlPanelNativeWindow::HandleWorkspaceEvent(SABROEventCode code, HWND hostWindow, HWND contentView) {
  if (internal::IsTerminating() || hostWindow == nullptr) return SABRO_EVENT_NOT_HANDLED;
  switch (code) {
    case SABRO_EVENT_IRND:
    case SABRO_EVENT_MDST:
      if (contentView != nullptr) SendMessageW(contentView, WM_HTML_CONTENT_INITIALIZED, 0, 0);
      return SABRO_EVENT_HANDLED;
    case SABRO_EVENT_MDCP:
      if (contentView != nullptr) {
        NativeWindowSize client = ClientSizeOf(hostWindow);
        // Windows sends WM_SIZE only when a size really changes. Going through one extra pixel,
        // such as 800 x 601 and then 800 x 600, makes the view lay itself out again even if it
        // already had the right size.
        SetWindowPos(contentView, nullptr, 0, 0, client.width, client.height + 1, kPositionFlags);
        SetWindowPos(contentView, nullptr, 0, 0, client.width, client.height, kPositionFlags);
      }
      return SABRO_EVENT_HANDLED;
    case SABRO_EVENT_WLCP:
      if (contentView != nullptr) {
        NativeWindowSize client = ClientSizeOf(hostWindow);
        // Here the extra pixel stays: a client area of 800 x 600 leaves the view at 800 x 601.
        SetWindowPos(contentView, nullptr, 0, 0, client.width, client.height + 1, kPositionFlags);
      }
      return SABRO_EVENT_HANDLED;
    default:
      return SABRO_EVENT_NOT_HANDLED;
  }
}

// Works in two stages: the view is rendered into a bitmap that matches the screen and copied into
// a second bitmap, which is then drawn unscaled at the origin of the target context. The window
// argument is not used.
void HtmlPanelNativeWindow::PrintContentView(INativeWindow*, HWND contentView, HDC deviceContext) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) {
    internal::ReportError("Error drawing window");
    return;
  }
  RECT client{};
  GetClientRect(contentView, &client);
  int32_t width = client.right - client.left;
  int32_t height = client.bottom - client.top;
  HBITMAP copy = nullptr;
  // For a device that is not a raster display `copy` stays null, which ends in the error report
  // below.
  if (GetDeviceCaps(screen, TECHNOLOGY) == DT_RASDISPLAY) {
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    if (bitmap != nullptr) {
      // The bitmap must be selected before PrintWindow, since drawing into a memory context lands
      // in its selected bitmap.
      HGDIOBJ previous = SelectObject(memory, bitmap);
      PrintWindow(contentView, memory, 0);
      int32_t bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
      // Room for each pixel at the screen's depth: 640 x 480 at 32 bits takes 480 * 4 * 640 =
      // 1,228,800 bytes.
      std::vector<uint8_t> pixels(static_cast<size_t>(height) * static_cast<size_t>(bitsPerPixel / 8) *
                                  static_cast<size_t>(width));
      GetBitmapBits(bitmap, static_cast<LONG>(pixels.size()), pixels.data());
      copy = CreateBitmap(width, height, 1, static_cast<UINT>(bitsPerPixel), pixels.data());
      // The compatible bitmap can go only once its context lets it go.
      SelectObject(memory, previous);
      DeleteObject(bitmap);
    }
    if (memory != nullptr) DeleteDC(memory);
  }
  // Released before the null test, so the early return does not leak the screen context.
  ReleaseDC(nullptr, screen);
  if (copy == nullptr) {
    internal::ReportError("Error drawing window");
    return;
  }
  HDC source = CreateCompatibleDC(deviceContext);
  HGDIOBJ previous = SelectObject(source, copy);
  if (!BitBlt(deviceContext, 0, 0, width, height, source, 0, 0, SRCCOPY)) internal::ReportError("Error drawing window");
  // Deselecting comes first, because GDI does not delete a bitmap that is still selected into a
  // context.
  SelectObject(source, previous);
  DeleteObject(copy);
  if (source != nullptr) DeleteDC(source);
}

}  // namespace quaxo::services::ui::window
