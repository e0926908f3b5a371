// The native window that shows one hosted extension's content view. A plain interface, not
// reference-counted: the hosted extension owns its window and deletes it, after CloseWindow.
//
// Host thread only, except GetScaleFactor and IsVisible, which the engine's scale and
// visibility requests also call on RPC worker threads; those two read only the environment, the
// host callback, the stored scale factor and the window's visibility, and take no lock.
#pragma once

#include <cstdint>
#include <string>

#include "Zorbel.h"
#include "win32posix/win32.h"

namespace quaxo::services::host {
class IApplicationCallbacks;
}

namespace quaxo::services::ui::window {

// What the hosted extension fills before Create, in this order.
struct NativeWindowCreateInfo {
  ZorbelWindowType windowType = 0;
  std::string extensionId;
  int32_t hostCloseFlag = 0;  // non-zero: closing a frame asks the extension to close
  bool reserved = false;      // kept and returned only
  ZorbelWindowGeometry geometry{};
  bool destroyOnClose = false;  // closing a frame destroys it instead of hiding it
  bool resizable = false;       // frame kinds: the frame gets a sizing border
};

// A width and height; (-1, -1) is "not set" for the track sizes.
struct NativeWindowSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const NativeWindowSize& other) const { return width == other.width && height == other.height; }
};

class INativeWindow {
 public:
  virtual ~INativeWindow() = default;
  virtual void Create(const NativeWindowCreateInfo& info) = 0;
  virtual std::string GetName() = 0;
  virtual int32_t GetHostCloseFlag() = 0;
  virtual bool GetReservedFlag() = 0;
  virtual bool IsDestroyOnClose() = 0;
  virtual HWND GetHWND() = 0;
  virtual void AttachContent(HWND contentView) = 0;
  virtual void CloseWindow() = 0;
  virtual ZorbelWindowGeometry GetBounds() = 0;
  virtual void SetBounds(const ZorbelWindowGeometry& bounds) = 0;
  virtual NativeWindowSize GetMaxWindowSize() = 0;
  virtual void SetMaxWindowSize(NativeWindowSize size) = 0;
  virtual NativeWindowSize GetMinWindowSize() = 0;
  virtual void SetMinWindowSize(NativeWindowSize size) = 0;
  virtual bool HasFocus() = 0;
  virtual void Show() = 0;
  virtual bool Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual bool IsVisible() = 0;
  virtual void SetVisible(bool visible) = 0;
  // UTF-8.
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const char* title) = 0;
  virtual bool BeginMove() = 0;
  virtual bool BeginResize(int32_t edge) = 0;
  virtual void ResizeContent(uint32_t width, uint32_t height) = 0;
  virtual void CenterOnMonitor() = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual bool IsMinimized() = 0;
  virtual std::string GetHostWindowClassName() = 0;
  virtual void SetScaleFactor(float scaleFactor) = 0;
  virtual float GetScaleFactor() = 0;
  virtual void SetAppId(const char* appId) = 0;
  virtual std::string GetAppId() = 0;
  virtual float GetSystemScaleFactor(HWND window) = 0;
  // The entry that the engine's content-resize request reaches.
  virtual void ResizeContentForEngine(uint32_t width, uint32_t height) = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  // The process DPI awareness read at construction (0 unaware, 1 system, 2 per monitor), which
  // the hosted extension's size rules read from its window.
  virtual int32_t GetProcessDpiAwareness() = 0;
};

// A new window of the kind for the window type, owned by the caller, or null for a type that
// has none (8 Tooltip, 0, ...). The third argument is not used.
INativeWindow* CreateNativeWindow(host::IApplicationCallbacks* callbacks, ZorbelWindowType windowType, bool unused);

// Asks for per-monitor (version 2) DPI awareness of the calling thread; true when the system
// has the function and it gave a previous context. Looked up at every call; the windows use it
// as the test whether per-monitor scaling applies. "Not creator update" at INFO otherwise.
bool EnablePerMonitorDpiAwareness();

}  // namespace quaxo::services::ui::window
