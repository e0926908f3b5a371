// One loaded HTML extension with its engine process, as engine commands and the HTML service see
// it. Operations run on the host thread unless they say otherwise; the busy count may be changed
// on any thread (it lives under the object's monitor).
#pragma once

#include <cstdint>

#include "Zorbel.h"
#include "kadrel/base/IZKType.h"
#include "win32posix/types.h"

namespace kadrel::data {
class IZKString;
}
namespace quaxo::services::core {
class IServiceContext;
}
namespace quaxo::services::ui::window {
class INativeWindow;
}

namespace quaxo::services::ui::html {

// The four colour components of the panel background, 0 to 255 each.
struct PanelColor {
  float red;
  float green;
  float blue;
  float alpha;
};

// Close types kept in the extension data's closeType.
enum : int32_t {
  kCloseTypeOpen = 0,
  kCloseTypeUserClosedFrame = 1,
  kCloseTypeEngineRequest = 2,
  kCloseTypeEngineEnded = 3,
  kCloseTypeCallNativeApi = 4,
};

class IHtmlExtension : public kadrel::IZKType {
 public:
  // 0, or 38 when the request server, the identity thread or the engine cannot be started.
  virtual ZorbelErrorCode PrepareLoad(const PanelColor& color) = 0;
  // 0, or 54 when the unload waits for pending script commands. Safe to call twice.
  virtual ZorbelErrorCode PrepareUnload() = 0;
  virtual void InitContent() = 0;
  virtual HWND GetMessageWindow() = 0;
  virtual HWND GetContentView() = 0;
  virtual float GetHostScaleFactor() = 0;
  // 0, or 40 when the engine's message window is not known.
  virtual ZorbelErrorCode PrepareDeactivate() = 0;
  // The exported unload for this extension's id.
  virtual ZorbelErrorCode UnloadSelf() = 0;
  // Retained for the caller.
  virtual void GetServiceContext(core::IServiceContext** out) = 0;
  // Not retained; null when the window type has no native window.
  virtual window::INativeWindow* GetNativeWindow() = 0;
  // A copy of the whole record (its pointers still point into the record).
  virtual void GetExtensionData(ZorbelExtensionData* out) = 0;
  virtual void SetCloseType(int32_t closeType) = 0;
  virtual bool IsWindowVisible() = 0;
  virtual void ResizeContent(int32_t width, int32_t height) = 0;
  virtual void SetTitle(const kadrel::data::IZKString* title) = 0;
  // Autoreleased.
  virtual const kadrel::data::IZKString* GetTitle() = 0;
  virtual bool IsClosing() = 0;
  // The engine's own package check; counts only when the host delegated the check to it.
  virtual void SetVerificationResult(bool isSigned, bool isSignedByVendor) = 0;
  virtual void IncrementBusyCount() = 0;
  virtual void DecrementBusyCount() = 0;
  virtual bool IsBusy() = 0;
};

}  // namespace quaxo::services::ui::html
