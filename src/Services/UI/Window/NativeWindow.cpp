/*
 * Runs the top-level frame that carries a content view, and supplies the subclassing and text
 * helpers used by the window kinds. The constructor finds the host's top window, Create makes the
 * frame owned by it, AttachContent puts the view inside, and CloseWindow destroys the frame.
 * Messages enter at FrameWindowProc, which finds the object in the window's user data and asks
 * HandleWindowEvent; a result of 0 means default handling follows. Sizing depends on three shared
 * values: the track limits, the system scale factor and the cached monitor rectangle.
 */
#include "Services/UI/Window/NativeWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "Internal/Report.h"
#include "Services/UI/Window/MessageHandlerBinder.h"
#include "Utility/TextConversion.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/dpi.h"

namespace quaxo::services::ui::window {
namespace {

using internal::Report;
constexpr int32_t kInfo = kadrel::util::kLogInfo;
constexpr int32_t kWarn = kadrel::util::kLogWarn;

constexpr const char16_t* kFrameClassName = u"ZORBEL_UI_NATIVE_WINDOW_CLASS_NAME";
// Moves and resizes keep the z-order and the activation; SWP_NOZORDER is also why the insert-after
// argument can be null.
constexpr UINT kPositionFlags = SWP_NOZORDER | SWP_NOACTIVATE;
constexpr WPARAM kEscapeKey = 27;
// SC_MOVE combined with HTCAPTION: the system starts its move loop as if the title bar were being
// dragged.
constexpr WPARAM kMoveByCaption = 0xF012;

std::once_flag g_frameClassOnce;
std::once_flag g_nonClientScalingOnce;
EnableNonClientDpiScalingProc g_enableNonClientScaling = nullptr;

void RegisterFrameClass() {
  WNDCLASSEXW frameClass{};
  frameClass.cbSize = sizeof(frameClass);
  frameClass.style = CS_DBLCLKS;
  frameClass.lpfnWndProc = &NativeWindow::FrameWindowProc;
  // The class is registered under the executable's module handle, so CreateWindowExW in Create has
  // to pass the same handle to find it.
  frameClass.hInstance = GetModuleHandleW(nullptr);
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  frameClass.lpszClassName = kFrameClassName;
  RegisterClassExW(&frameClass);
}

int32_t Width(const RECT& rect) { return rect.right - rect.left; }
int32_t Height(const RECT& rect) { return rect.bottom - rect.top; }

RECT MonitorRectOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // On failure the rectangle is empty, so its width and height read as 0.
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return RECT{};
  return info.rcMonitor;
}

// Cuts towards zero: 601.5 becomes 601.
int32_t Truncated(float value) { return static_cast<int32_t>(value); }

// The size command of WM_SYSCOMMAND for each edge, 0 for none.
WPARAM SizeCommandForEdge(int32_t edge) {
  // The position in the table is the edge number callers pass, so the entries must keep their
  // order: edge 2 gives 0xF001, while -1 and 8 give 0.
  static constexpr WPARAM kCommands[] = {0xF003, 0xF006, 0xF001, 0xF002, 0xF004, 0xF005, 0xF007, 0xF008};
  if (edge < 0 || edge >= static_cast<int32_t>(sizeof(kCommands) / sizeof(kCommands[0]))) return 0;
  return kCommands[edge];
}

// A null window would make the post a thread message of the caller's.
void PostToContent(HWND contentView, UINT message, WPARAM wParam, LPARAM lParam) {
  if (contentView != nullptr) PostMessageW(contentView, message, wParam, lParam);
}

}  // namespace

// The replaced procedure is kept in a property of the window itself, where CallPreviousProcedure
// and RestoreHostWindow look it up; all three must be given the same property names.
void SubclassHostWindow(HWND window, WNDPROC procedure, const char16_t* objectProperty,
                        const char16_t* previousProcedureProperty, void* object) {
  LONG_PTR previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  SetPropW(window, objectProperty, object);
  SetPropW(window, previousProcedureProperty, reinterpret_cast<HANDLE>(previous));
}

void RestoreHostWindow(HWND window, const char16_t* objectProperty, const char16_t* previousProcedureProperty) {
  if (window == nullptr) return;
  auto previous = reinterpret_cast<LONG_PTR>(GetPropW(window, previousProcedureProperty));
  // Without a stored procedure there is nothing to put back, and writing 0 would leave the window
  // without a valid procedure.
  if (previous != 0) SetWindowLongPtrW(window, GWLP_WNDPROC, previous);
  // The object is going: a property left behind would point at freed memory.
  RemovePropW(window, objectProperty);
  RemovePropW(window, previousProcedureProperty);
}

LRESULT CallPreviousProcedure(HWND window, const char16_t* previousProcedureProperty, UINT message, WPARAM wParam,
                              LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, previousProcedureProperty));
  if (previous == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

// The counterpart of CallPreviousProcedure for binder handlers, which receive the previous
// procedure as an argument instead of reading it from a property.
LRESULT CallPrevious(WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (previous == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

void DropBinder(std::unique_ptr<MessageHandlerBinder>& binder) {
  if (binder == nullptr) return;
  // Cuts the window's record from the binder before the binder is freed; the subclass procedure
  // stays installed and from then on only forwards.
  binder->Unbind();
  binder.reset();
}

bool FocusIsInside(HWND window) {
  HWND focus = GetFocus();
  // Only a direct child counts: focus on a grandchild, or on the window itself, gives false.
  return window != nullptr && focus != nullptr && GetParent(focus) == window;
}

std::u16string WindowTextToWide(const std::string& text) {
  if (text.empty()) return std::u16string();
  // The first call only measures. The byte length is passed explicitly, so no terminator is
  // counted: a two-byte "é" needs one unit, a four-byte emoji two.
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return std::u16string();
  std::u16string wide(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

std::string WindowTextOf(HWND window) {
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return std::string();
  // One extra unit holds the terminator. The copied count, not the measured length, sets the
  // result, because the measured length may be larger than the actual text.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  return utility::WideToUtf8(text.data(), copied);
}

NativeWindow::NativeWindow(host::IApplicationCallbacks* callbacks) : m_callbacks(kadrel::IZKType::Retain(callbacks)) {
  std::call_once(g_frameClassOnce, &RegisterFrameClass);

  ZorbelWindowHandle mainWindow = nullptr;
  if (callbacks != nullptr) callbacks->GetAppMainWindow(&mainWindow);
  m_hostTopWindow = static_cast<HWND>(mainWindow);
  if (m_hostTopWindow == nullptr) {
    // Fallback when the host names no main window: climb from the thread's active window through
    // parents, then owners, until neither exists. With no active window the result stays null and
    // frames are created without an owner.
    HWND window = GetActiveWindow();
    while (window != nullptr) {
      HWND above = GetParent(window);
      if (above == nullptr) above = GetWindow(window, GW_OWNER);
      if (above == nullptr) break;
      window = above;
    }
    m_hostTopWindow = window;
  }

  HMODULE shcore = callbacks != nullptr ? callbacks->SystemLibrary() : nullptr;
  // Looked up at run time because older systems lack the function. If the library, the function or
  // the call fails, m_processDpiAwareness keeps its initial value.
  auto getAwareness = reinterpret_cast<GetProcessDpiAwarenessProc>(
      shcore != nullptr ? GetProcAddress(shcore, "GetProcessDpiAwareness") : nullptr);
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  if (getAwareness != nullptr && SUCCEEDED(getAwareness(GetCurrentProcess(), &awareness)))
    m_processDpiAwareness = static_cast<int32_t>(awareness);
}

NativeWindow::~NativeWindow() = default;

void NativeWindow::KeepCreateInfo(const NativeWindowCreateInfo& info) {
  m_name = info.extensionId;
  m_hostCloseFlag = info.hostCloseFlag;
  m_reservedFlag = info.reserved;
  m_destroyOnClose = info.destroyOnClose;
  // The type later selects the environment variable that GetScaleFactor reads.
  m_windowType = info.windowType;
}

HWND NativeWindow::ObtainHostWindow(const NativeWindowCreateInfo& info, ZorbelHtmlViewCallbacks* viewCallbacks) {
  host::IApplicationCallbacks* callbacks = Callbacks();
  if (callbacks == nullptr) return nullptr;
  ZorbelWindowHandle hostWindow = nullptr;
  callbacks->GetPanel(info.extensionId.c_str(), &hostWindow, viewCallbacks);
  // The host is told the outcome even when it gave no window; the extension id is set only on
  // success.
  callbacks->NotifyPanelResult(info.extensionId.c_str(), hostWindow != nullptr);
  if (hostWindow != nullptr) SetExtensionId(info.extensionId);
  return static_cast<HWND>(hostWindow);
}

void NativeWindow::Create(const NativeWindowCreateInfo& info) {
  KeepCreateInfo(info);
  m_extensionId = m_name;
  // Marks both limits as unset, so the first ApplyTrackSizes adopts the system's own limits.
  m_maxTrackSize = {-1, -1};
  m_minTrackSize = {-1, -1};
  m_scaleFactor.store(1.0f, std::memory_order_relaxed);
  // The style comes from the virtual GetWindowStyle, so each kind shapes its own frame. No style
  // here includes WS_VISIBLE, so the frame stays hidden until shown. As it is not a child window,
  // the host's top window becomes its owner: the frame stays above the host and is destroyed with
  // it.
  m_frame = CreateWindowExW(GetWindowExStyle(), kFrameClassName, nullptr, GetWindowStyle(info.resizable),
                            info.geometry.topleftx, info.geometry.toplefty, info.geometry.width, info.geometry.height,
                            m_hostTopWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Messages sent during CreateWindowExW arrive before this line and so get default handling only.
  SetWindowLongPtrW(m_frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The baseline that ChangeDpi divides by when the first DPI change arrives.
  m_systemScaleFactor = GetSystemScaleFactor(m_frame);
  RefreshMonitorRect();
}

// The view is not sized here; it takes the client size at the next WM_SIZE or SetBounds.
void NativeWindow::AttachContent(HWND contentView) {
  m_contentView = contentView;
  SetParent(contentView, m_frame);
}

void NativeWindow::CloseWindow() {
  Report(kInfo, "NativeWindow::CloseWindow: destroy native window...");
  // DestroyWindow fails when called from a thread that does not own the frame. The posted WM_CLOSE
  // then lets the owning thread destroy it through the default handling.
  if (!DestroyWindow(m_frame)) {
    Report(kWarn, "NativeWindow::CloseWindow: failed to close native window, handle %d, errno %d, post WM_CLOSE!",
           static_cast<int32_t>(reinterpret_cast<intptr_t>(m_frame)), static_cast<int32_t>(GetLastError()));
    PostMessageW(m_frame, WM_CLOSE, 0, 0);
  }
  // Later messages of the frame, the posted WM_CLOSE included, get the default handling only.
  SetWindowLongPtrW(m_frame, GWLP_USERDATA, 0);
}

// Gives the outer frame in screen coordinates, caption and borders included.
ZorbelWindowGeometry NativeWindow::GetBounds() {
  RECT rect{};
  GetWindowRect(m_frame, &rect);
  return ZorbelWindowGeometry{rect.left, rect.top, Width(rect), Height(rect)};
}

void NativeWindow::SetBounds(const ZorbelWindowGeometry& bounds) {
  // The one-pixel step forces a size change even when the frame already has the size.
  int32_t step = NativeWindowSize{bounds.width, bounds.height} == m_maxTrackSize ? -1 : 1;
  // 800x600 is set as 801x601 and then 800x600. When 800x600 is also the maximum, growing would be
  // clipped and change nothing, so the first step is 799x599.
  SetWindowPos(m_frame, nullptr, bounds.topleftx, bounds.toplefty, bounds.width + step, bounds.height + step,
               kPositionFlags);
  SetWindowPos(m_frame, nullptr, bounds.topleftx, bounds.toplefty, bounds.width, bounds.height, kPositionFlags);
  RECT client{};
  GetClientRect(m_frame, &client);
  // The view gets the client size, because the bounds also cover caption and borders.
  SetWindowPos(m_contentView, nullptr, 0, 0, std::abs(Width(client)), std::abs(Height(client)), kPositionFlags);
}

void NativeWindow::Show() {
  ShowWindow(m_frame, SW_SHOW);
  ShowWindow(m_contentView, SW_SHOW);
  SetActiveWindow(m_frame);
  // The focus comes last, since activating the frame gives the focus to the frame itself.
  SetFocus(m_contentView);
}

bool NativeWindow::IsVisible() { return IsWindowVisible(m_frame) != FALSE; }

void NativeWindow::SetVisible(bool visible) { ShowWindow(m_frame, visible ? SW_SHOW : SW_HIDE); }

std::string NativeWindow::GetTitle() {
  // Titles longer than 1023 units are cut; the last unit is for the terminator.
  char16_t text[1024] = {};
  int copied = GetWindowTextW(m_frame, text, 1024);
  return utility::WideToUtf8(text, copied > 0 ? copied : 0);
}

void NativeWindow::SetTitle(const char* title) {
  // A null title clears the text.
  std::u16string wide = WindowTextToWide(title != nullptr ? title : "");
  SetWindowTextW(m_frame, wide.c_str());
}

bool NativeWindow::BeginMove() {
  // Sent, so the view has ended its own mouse press before the move begins. The move command is
  // posted, because its loop would otherwise hold up the caller until the user lets go.
  SendMessageW(m_contentView, WM_LBUTTONUP, 0, 0);
  PostMessageW(m_frame, WM_SYSCOMMAND, kMoveByCaption, 0);
  return true;
}

bool NativeWindow::BeginResize(int32_t edge) {
  WPARAM command = SizeCommandForEdge(edge);
  if (command == 0) return false;
  SendMessageW(m_contentView, WM_LBUTTONUP, 0, 0);
  PostMessageW(m_frame, WM_SYSCOMMAND, command, 0);
  return true;
}

bool NativeWindow::PerMonitorScalingApplies() {
  // The awareness test comes first because the call after it changes the DPI awareness of the
  // calling thread; processes that are not per-monitor aware never get that far.
  return m_processDpiAwareness == PROCESS_PER_MONITOR_DPI_AWARE && EnablePerMonitorDpiAwareness();
}

NativeWindowSize NativeWindow::ScaledSize(int32_t width, int32_t height) {
  float scale = GetScaleFactor();
  // Under per-monitor scaling both factors multiply: width 401 with a scale factor of 1.0 on a
  // 150% monitor gives 601.5, cut to 601.
  if (PerMonitorScalingApplies()) scale *= GetSystemScaleFactor(m_frame);
  return NativeWindowSize{Truncated(static_cast<float>(width) * scale), Truncated(static_cast<float>(height) * scale)};
}

void NativeWindow::RefreshMonitorRect() {
  m_monitorRect = MonitorRectOf(MonitorFromWindow(m_frame, MONITOR_DEFAULTTONEAREST));
}

void NativeWindow::ResizeContent(uint32_t width, uint32_t height) {
  NativeWindowSize scaled = ScaledSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  RECT client{};
  RECT window{};
  GetClientRect(m_frame, &client);
  GetWindowRect(m_frame, &window);
  // The request is for the content, so the frame's own border and caption are added: scaled
  // 1000x700, with a window of 816x639 around a client area of 800x600, gives 1016x739.
  int32_t newWidth = scaled.width + Width(window) - Width(client);
  int32_t newHeight = scaled.height + Height(window) - Height(client);
  int32_t x = window.left;
  int32_t y = window.top;
  // The frame may have been moved to another monitor since the rectangle was cached.
  RefreshMonitorRect();
  const RECT& monitor = m_monitorRect;
  // A frame higher than the monitor takes the monitor's full height and starts at its top; width
  // is handled the same way below. On a 1920x1080 monitor, a height of 1200 becomes 1080.
  if (newHeight > Height(monitor)) {
    newHeight = Height(monitor);
    y = monitor.top;
  }
  if (newWidth > Width(monitor)) {
    newWidth = Width(monitor);
    x = monitor.left;
  }
  // The right and bottom edges are exclusive: on a monitor from 0 to 1920, x = 1920 already lies
  // outside and becomes 0. Only the top left corner is checked, so the frame may still reach past
  // the right or bottom edge.
  if (x < monitor.left || x >= monitor.right) x = monitor.left;
  if (y < monitor.top || y >= monitor.bottom) y = monitor.top;
  SetBounds(ZorbelWindowGeometry{x, y, newWidth, newHeight});
}

void NativeWindow::CenterOnMonitor() {
  ZorbelWindowGeometry bounds = GetBounds();
  NativeWindowSize size = ScaledSize(bounds.width, bounds.height);
  // Uses the rectangle cached by Create or the last ResizeContent. At scale 1, a frame 800 wide on
  // a monitor from 0 to 1920 lands at x = 560.
  const RECT& monitor = m_monitorRect;
  int32_t x = monitor.left + (Width(monitor) - size.width) / 2;
  int32_t y = monitor.top + (Height(monitor) - size.height) / 2;
  SetWindowPos(m_frame, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string NativeWindow::GetHostWindowClassName() {
  if (m_hostTopWindow == nullptr) return std::string();
  char16_t name[260] = {};
  // Window class names have at most 256 characters, so this buffer holds any of them.
  int length = GetClassNameW(m_hostTopWindow, name, 260);
  if (length <= 0) return std::string();
  // The result is in the system's ANSI code page, not in UTF-8 like the title.
  int bytes = WideCharToMultiByte(CP_ACP, 0, name, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, name, length, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

// Sources in order of precedence: the environment variable for the window type, the host's answer,
// then the stored factor. The first two are read anew on each call, so a change takes effect
// without any notification.
float NativeWindow::GetScaleFactor() {
  const char16_t* variable = nullptr;
  const char* line = nullptr;
  switch (m_windowType) {
    case ZorbelWindowType_Panel:
      variable = u"Lumaro_VER_9_PANEL_SCALE_FACTOR_TEST";
      line = "Panel sf %f";
      break;
    case ZorbelWindowType_ModalDialog:
      variable = u"Lumaro_VER_9_MODAL_SCALE_FACTOR_TEST";
      line = "Modal sf %f";
      break;
    case ZorbelWindowType_Modeless:
      variable = u"Lumaro_VER_9_MODELESS_SCALE_FACTOR_TEST";
      line = "Modeless sf %f";
      break;
    default:
      break;
  }
  if (variable != nullptr) {
    // Six units: a value of more than five characters does not fit and counts as absent.
    char16_t value[6] = {};
    DWORD length = GetEnvironmentVariableW(variable, value, 6);
    // The call returns the length without terminator when the value fits, 0 when it is absent, and
    // the needed size otherwise: "1.25" gives 4, "1.2500" gives 7 and is ignored.
    if (length > 0 && length < 6) {
      std::string narrow = utility::WideToUtf8(value, static_cast<int>(length));
      double parsed = std::atof(narrow.c_str());
      Report(kInfo, line, parsed);
      // atof gives 0 for text that is not a number, so such a value falls through to the host.
      if (parsed > 0) return static_cast<float>(parsed);
    }
  }
  if (m_callbacks) {
    // The negative start value shows whether the host answered: if it is still negative, the
    // stored factor is used. An answer of 0 counts as 1.0.
    float answer = -1.0f;
    m_callbacks->GetExtensionScaleFactor(m_extensionId.c_str(), &answer);
    if (answer == 0.0f) return 1.0f;
    if (answer > 0.0f) return answer;
  }
  return m_scaleFactor.load(std::memory_order_relaxed);
}

float NativeWindow::GetSystemScaleFactor(HWND window) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // Version 6.3 is Windows 8.1, the first with a DPI per monitor; older systems get 1.0.
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 3;
  version.wServicePackMajor = 0;
  ULONGLONG condition = 0;
  // Each call adds one comparison to the mask the previous call returned, so the result has to be
  // chained.
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  if (!VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition)) return 1.0f;
  float scale = GetMonitorScaleFactor(monitor);
  Report(kInfo, "m_systemScaleFactor:%f", static_cast<double>(scale));
  return scale;
}

// Relative to 96 DPI: 144 gives 1.5. A missing monitor, library or function, or a failed call,
// gives 1.0, so callers can always multiply by the result.
float NativeWindow::GetMonitorScaleFactor(HMONITOR monitor) {
  if (monitor == nullptr) return 1.0f;
  HMODULE shcore = m_callbacks ? m_callbacks->SystemLibrary() : nullptr;
  if (shcore == nullptr) return 1.0f;
  auto dpiForMonitor = reinterpret_cast<GetDpiForMonitorProc>(GetProcAddress(shcore, "GetDpiForMonitor"));
  if (dpiForMonitor == nullptr) return 1.0f;
  UINT dpiX = 0;
  UINT dpiY = 0;
  if (FAILED(dpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return 1.0f;
  if (dpiX == 0) dpiX = 96;
  return static_cast<float>(dpiX) / 96.0f;
}

DWORD NativeWindow::GetWindowStyle(bool) { return 0; }

DWORD NativeWindow::GetWindowExStyle() { return 0; }

LRESULT CALLBACK NativeWindow::FrameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // Non-client scaling has to be switched on while WM_NCCREATE is handled. The function is
    // looked up once per process, as older systems do not have it, and then called for each new
    // frame.
    std::call_once(g_nonClientScalingOnce, [] {
      HMODULE user32 = GetModuleHandleW(u"user32.dll");
      if (user32 != nullptr)
        g_enableNonClientScaling =
            reinterpret_cast<EnableNonClientDpiScalingProc>(GetProcAddress(user32, "EnableNonClientDpiScaling"));
    });
    if (g_enableNonClientScaling != nullptr) g_enableNonClientScaling(window);
  }
  auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // There is no object before Create has stored it and after CloseWindow has cleared it. A handler
  // result other than 0 is final; 0 continues to the default procedure.
  if (self != nullptr) {
    LRESULT result = self->HandleWindowEvent(window, message, wParam, lParam);
    if (result != 0) return result;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT NativeWindow::HandleWindowEvent(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // The two words of lParam are the new client size, so the view fills the frame: 0x02580320
      // means 800x600.
      SetWindowPos(m_contentView, nullptr, 0, 0, static_cast<int16_t>(LOWORD(lParam)),
                   static_cast<int16_t>(HIWORD(lParam)), kPositionFlags);
      return 0;
    // The view gets a posted copy. The 0 matters for WM_PAINT: the default procedure then
    // validates the frame's update region, without which the system would keep sending WM_PAINT.
    case WM_PAINT:
    case WM_MOUSEWHEEL:
      PostToContent(m_contentView, message, wParam, lParam);
      return 0;
    // The 1 stops the default handling: the background is reported as erased, so the brush never
    // paints over the content, and a right press on the caption or border does nothing.
    case WM_ERASEBKGND:
    case WM_NCRBUTTONDOWN:
      return 1;
    case WM_CLOSE:
      Report(kInfo, "NativeWindow::HandleWindowEvent: received WM_CLOSE");
      return ApplyCloseRule();
    case WM_KEYDOWN:
      return wParam == kEscapeKey ? ApplyCloseRule() : 0;
    case WM_GETMINMAXINFO:
      ApplyTrackSizes(reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_EXITSIZEMOVE:
      // The frame's size is settled before the view hears that the user has finished sizing.
      SettleSize();
      PostToContent(m_contentView, message, wParam, lParam);
      return 0;
    case WM_DPICHANGED:
      if (EnablePerMonitorDpiAwareness()) ChangeDpi(wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

LRESULT NativeWindow::ApplyCloseRule() {
  // 0 lets the default handling destroy the frame.
  if (IsDestroyOnClose()) return 0;
  // A virtual call: for a modal dialog it also enables and activates the host again.
  SetVisible(false);
  // The view is asked to close only when the host close flag is set; otherwise the frame is just
  // hidden and can be shown again.
  if (GetHostCloseFlag() != 0) PostToContent(m_contentView, WM_HTML_CLOSE_REQUESTED, 1, 0);
  return 1;
}

void NativeWindow::ApplyTrackSizes(MINMAXINFO* info) {
  if (info == nullptr) return;
  const NativeWindowSize unset{-1, -1};
  // Adopts the system's limits the first time they are asked for, as long as neither limit has
  // been set.
  if (m_maxTrackSize == unset && m_minTrackSize == unset) {
    m_maxTrackSize = {info->ptMaxTrackSize.x, info->ptMaxTrackSize.y};
    m_minTrackSize = {info->ptMinTrackSize.x, info->ptMinTrackSize.y};
  }
  info->ptMaxTrackSize = POINT{m_maxTrackSize.width, m_maxTrackSize.height};
  int32_t monitorWidth = std::abs(Width(m_monitorRect));
  int32_t monitorHeight = std::abs(Height(m_monitorRect));
  // A minimum larger than the monitor is lowered to it, so the frame can still fit: 2000 wide on a
  // 1920 monitor becomes 1920.
  info->ptMinTrackSize =
      POINT{std::min(m_minTrackSize.width, monitorWidth), std::min(m_minTrackSize.height, monitorHeight)};
  // Equal limits mean a fixed size. The minimum drops by one pixel so that the shrinking step in
  // SetBounds and SettleSize is not clipped: with both at 800x600, 799x599 must be reachable.
  if (m_maxTrackSize == m_minTrackSize) {
    info->ptMinTrackSize.x -= 1;
    info->ptMinTrackSize.y -= 1;
  }
}

// Repeats the one-pixel step of SetBounds at the current position after a user's move or resize,
// but only where per-monitor scaling applies. The view follows through WM_SIZE.
void NativeWindow::SettleSize() {
  if (!PerMonitorScalingApplies()) return;
  ZorbelWindowGeometry bounds = GetBounds();
  int32_t step = NativeWindowSize{bounds.width, bounds.height} == GetMaxWindowSize() ? -1 : 1;
  SetWindowPos(m_frame, nullptr, bounds.topleftx, bounds.toplefty, bounds.width + step, bounds.height + step,
               kPositionFlags);
  SetWindowPos(m_frame, nullptr, bounds.topleftx, bounds.toplefty, bounds.width, bounds.height, kPositionFlags);
}

void NativeWindow::ChangeDpi(WPARAM wParam, LPARAM lParam) {
  float newScale = static_cast<float>(HIWORD(wParam)) / 96.0f;
  // Limits are stored in pixels of the old DPI, so they change by the ratio: going from 96 to 144
  // DPI gives 1.5, and a maximum of 800 becomes 1200. This comes before the frame is resized, or
  // the old limits would clip the new size.
  float ratio = newScale / m_systemScaleFactor;
  m_systemScaleFactor = newScale;
  // An unset limit stays unset: scaled, (-1, -1) would become a real limit.
  const NativeWindowSize unset{-1, -1};
  NativeWindowSize maximum = GetMaxWindowSize();
  if (!(maximum == unset))
    SetMaxWindowSize(
        {Truncated(static_cast<float>(maximum.width) * ratio), Truncated(static_cast<float>(maximum.height) * ratio)});
  NativeWindowSize minimum = GetMinWindowSize();
  if (!(minimum == unset))
    SetMinWindowSize(
        {Truncated(static_cast<float>(minimum.width) * ratio), Truncated(static_cast<float>(minimum.height) * ratio)});

  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  if (suggested == nullptr) return;
  int32_t x = suggested->left;
  int32_t y = suggested->top;
  int32_t width = Width(*suggested);
  int32_t height = Height(*suggested);
  // First the suggested corner is brought onto the monitor nearest to it; the size is then limited
  // by the monitor the frame is on, as the frame has not moved yet.
  RECT atPoint = MonitorRectOf(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST));
  if (x < atPoint.left || x > atPoint.right) x = atPoint.left;
  if (y < atPoint.top || y > atPoint.bottom) y = atPoint.top;
  RECT nearFrame = MonitorRectOf(MonitorFromWindow(m_frame, MONITOR_DEFAULTTONEAREST));
  // Too wide for the monitor: the frame starts at its left edge and takes its full width. Height
  // is treated likewise.
  if (width > Width(nearFrame)) {
    x = nearFrame.left;
    width = Width(nearFrame);
  }
  if (height > Height(nearFrame)) {
    y = nearFrame.top;
    height = Height(nearFrame);
  }
  SetWindowPos(m_frame, nullptr, x, y, width, height, kPositionFlags);
  // Children are included, since what they have drawn was made for the old DPI.
  RedrawWindow(m_frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  PostToContent(m_contentView, WM_DPICHANGED, wParam, lParam);
}

}  // namespace quaxo::services::ui::window
