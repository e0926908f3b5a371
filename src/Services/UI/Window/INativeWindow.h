// The native window that shows an extension's content view: a plain interface, not
// reference-counted; the hosted extension owns its window and deletes it. Host thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Zorbel.h"
#include "win32posix/types.h"

namespace quaxo::services::host {
class IApplicationCallbacks;
}

namespace quaxo::services::ui::window {

struct NativeWindowCreateInfo {
  int32_t windowType;
  std::string extensionId;
  int32_t hostCloseFlag;
  bool reserved;
  ZorbelWindowGeometry geometry;
  bool destroyOnClose;
  bool resizable;
};

struct NativeWindowSize {
  int32_t width;
  int32_t height;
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
  virtual void SetBounds(const ZorbelWindowGeometry& geometry) = 0;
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
  virtual void SetScaleFactor(float scale) = 0;
  virtual float GetScaleFactor() = 0;
  virtual void SetAppId(const char* appId) = 0;
  virtual std::string GetAppId() = 0;
  virtual float GetSystemScaleFactor(HWND window) = 0;
  virtual void ResizeContentForEngine(uint32_t width, uint32_t height) = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  // The process DPI awareness read at construction (2: per monitor).
  virtual int32_t GetProcessDpiAwareness() = 0;
};

// Sets the calling thread per-monitor aware; false (logged "Not creator update") when the
// system cannot.
bool EnablePerMonitorDpiAwareness();

// A window of the kind of `windowType`, owned by the caller, or null. No kind is built yet, so
// every type has no native window (as a Tooltip has none).
INativeWindow* CreateNativeWindow(host::IApplicationCallbacks* callbacks, int32_t windowType, bool flag);

}  // namespace quaxo::services::ui::window
