// The base of every native window: a top-level frame of its own class, owned by the host's top
// window, with the geometry limits, the title, the scale factors and the per-monitor DPI
// handling, answering the frame's messages. The host-window kinds (panel, embedded, dashboard)
// keep its state and scale rules and override the frame operations.
//
// Threads: host thread, except GetScaleFactor and IsVisible (see INativeWindow.h). The stored
// scale factor is atomic for that reason; everything else those two read is set by Create,
// before any engine can ask.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Services/Host/IApplicationCallbacks.h"
#include "Services/UI/Window/INativeWindow.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::ui::window {

class MessageHandlerBinder;

// Window messages keep the Windows form of their names.
// NOLINTBEGIN(readability-identifier-naming)
// Posted to the content view when a frame asks its extension to close (wParam: close type).
constexpr UINT WM_HTML_CLOSE_REQUESTED = 2027;
// Sent to the content view when a host window's visibility changes (wParam 1 shown, 0 hidden).
constexpr UINT WM_HTML_VISIBILITY_CHANGED = 2028;
// Sent to the content view when the host's workspace reports the content ready.
constexpr UINT WM_HTML_CONTENT_INITIALIZED = 2029;
// NOLINTEND(readability-identifier-naming)

class NativeWindow : public INativeWindow {
 public:
  explicit NativeWindow(host::IApplicationCallbacks* callbacks);
  ~NativeWindow() override;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  void Create(const NativeWindowCreateInfo& info) override;
  std::string GetName() override { return m_name; }
  int32_t GetHostCloseFlag() override { return m_hostCloseFlag; }
  bool GetReservedFlag() override { return m_reservedFlag; }
  bool IsDestroyOnClose() override { return m_destroyOnClose; }
  HWND GetHWND() override { return m_frame; }
  void AttachContent(HWND contentView) override;
  void CloseWindow() override;
  ZorbelWindowGeometry GetBounds() override;
  void SetBounds(const ZorbelWindowGeometry& bounds) override;
  NativeWindowSize GetMaxWindowSize() override { return m_maxTrackSize; }
  void SetMaxWindowSize(NativeWindowSize size) override { m_maxTrackSize = size; }
  NativeWindowSize GetMinWindowSize() override { return m_minTrackSize; }
  void SetMinWindowSize(NativeWindowSize size) override { m_minTrackSize = size; }
  bool HasFocus() override { return false; }
  void Show() override;
  bool Reserved1() override { return false; }
  void Reserved2() override {}
  bool IsVisible() override;
  void SetVisible(bool visible) override;
  std::string GetTitle() override;
  void SetTitle(const char* title) override;
  bool BeginMove() override;
  bool BeginResize(int32_t edge) override;
  void ResizeContent(uint32_t width, uint32_t height) override;
  void CenterOnMonitor() override;
  void Minimize() override {}
  void Restore() override {}
  bool IsMinimized() override { return false; }
  std::string GetHostWindowClassName() override;
  void SetScaleFactor(float scaleFactor) override { m_scaleFactor.store(scaleFactor, std::memory_order_relaxed); }
  float GetScaleFactor() override;
  void SetAppId(const char* appId) override { m_appId = appId != nullptr ? appId : ""; }
  std::string GetAppId() override { return m_appId; }
  float GetSystemScaleFactor(HWND window) override;
  void ResizeContentForEngine(uint32_t width, uint32_t height) override { ResizeContent(width, height); }
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  void Reserved7() override {}
  int32_t GetProcessDpiAwareness() override { return m_processDpiAwareness; }

  virtual DWORD GetWindowStyle(bool resizable);
  virtual DWORD GetWindowExStyle();
  virtual float GetMonitorScaleFactor(HMONITOR monitor);

  // The frame class's procedure.
  static LRESULT CALLBACK FrameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The frame's messages once Create stored the object; 0 lets the default handling run too.
  LRESULT HandleWindowEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // Create's first step in every kind: the interface state and the window type.
  void KeepCreateInfo(const NativeWindowCreateInfo& info);
  // Create's next steps in the kinds whose window the host hands out: asks the host for it,
  // reports whether it gave one and takes the extension id; null when there is none.
  HWND ObtainHostWindow(const NativeWindowCreateInfo& info, ZorbelHtmlViewCallbacks* viewCallbacks);
  // (w, h) times the scale factor, and times the frame's monitor scale when per-monitor
  // scaling applies; single precision, truncated.
  NativeWindowSize ScaledSize(int32_t width, int32_t height);
  bool PerMonitorScalingApplies();
  void RefreshMonitorRect();
  HWND HostTopWindow() const { return m_hostTopWindow; }
  host::IApplicationCallbacks* Callbacks() const { return m_callbacks.Get(); }
  const std::string& ExtensionId() const { return m_extensionId; }
  void SetExtensionId(const std::string& id) { m_extensionId = id; }

  HWND m_contentView = nullptr;

 private:
  LRESULT ApplyCloseRule();
  void ApplyTrackSizes(MINMAXINFO* info);
  void SettleSize();
  void ChangeDpi(WPARAM wParam, LPARAM lParam);

  std::string m_name;
  int32_t m_hostCloseFlag = 0;
  bool m_reservedFlag = false;
  bool m_destroyOnClose = false;

  int32_t m_processDpiAwareness = 0;
  HWND m_frame = nullptr;
  NativeWindowSize m_maxTrackSize{-1, -1};
  NativeWindowSize m_minTrackSize{-1, -1};
  kadrel::ZKRef<host::IApplicationCallbacks> m_callbacks;
  std::atomic<float> m_scaleFactor{1.0f};
  RECT m_monitorRect{};
  std::string m_extensionId;
  HWND m_hostTopWindow = nullptr;
  float m_systemScaleFactor = 1.0f;
  ZorbelWindowType m_windowType = 0;
  std::string m_appId;
};

// Subclassing of a host window by the host-window kinds: the object and the previous procedure
// under their two properties. Restoring puts the previous procedure back and drops both.
void SubclassHostWindow(HWND window, WNDPROC procedure, const char16_t* objectProperty,
                        const char16_t* previousProcedureProperty, void* object);
void RestoreHostWindow(HWND window, const char16_t* objectProperty, const char16_t* previousProcedureProperty);
// The previous procedure with the message, or the default one when the property is gone.
LRESULT CallPreviousProcedure(HWND window, const char16_t* previousProcedureProperty, UINT message, WPARAM wParam,
                              LPARAM lParam);
// The previous procedure of a binder's handler with the message; the default one when none.
LRESULT CallPrevious(WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A binder unbound and deleted, when there is one.
void DropBinder(std::unique_ptr<MessageHandlerBinder>& binder);
// The window with the keyboard focus has `window` as its parent (false for a null window).
bool FocusIsInside(HWND window);

// UTF-8 to UTF-16 and back, for window and label texts.
std::u16string WindowTextToWide(const std::string& text);
std::string WindowTextOf(HWND window);

}  // namespace quaxo::services::ui::window
