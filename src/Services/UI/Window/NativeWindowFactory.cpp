/*
 * Switches the calling thread to per-monitor DPI awareness and turns a window type into the
 * matching INativeWindow object. The two functions share no state.
 */
#include "Internal/Report.h"
#include "Services/UI/Window/DashboardNativeWindow.h"
#include "Services/UI/Window/EmbeddedNativeWindow.h"
#include "Services/UI/Window/HtmlPanelNativeWindow.h"
#include "Services/UI/Window/INativeWindow.h"
#include "Services/UI/Window/ModalNativeWindow.h"
#include "Services/UI/Window/ModelessNativeWindow.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/dpi.h"

namespace quaxo::services::ui::window {

bool EnablePerMonitorDpiAwareness() {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  // Looked up at run time because older Windows versions lack this export, and a static import
  // would keep the module from loading there.
  auto setContext = reinterpret_cast<SetThreadDpiAwarenessContextProc>(
      user32 != nullptr ? GetProcAddress(user32, "SetThreadDpiAwarenessContext") : nullptr);
  // The call returns the thread's previous context, so null means it was refused; that ends like a
  // missing export, logged and false.
  if (setContext != nullptr && setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != nullptr) return true;
  internal::Report(kadrel::util::kLogInfo, "Not creator update");
  return false;
}

INativeWindow* CreateNativeWindow(host::IApplicationCallbacks* callbacks, ZorbelWindowType windowType, bool) {
  switch (windowType) {
    case ZorbelWindowType_Panel:
      return new HtmlPanelNativeWindow(callbacks);
    case ZorbelWindowType_ModalDialog:
      return new ModalNativeWindow(callbacks);
    case ZorbelWindowType_Modeless:
    case ZorbelWindowType_Custom:
      return new ModelessNativeWindow(callbacks);
    case ZorbelWindowType_Embedded:
      return new EmbeddedNativeWindow(callbacks);
    case ZorbelWindowType_Dashboard:
      return new DashboardNativeWindow(callbacks);
    // A type without a case gives null, so the result needs a check before use.
    default:
      return nullptr;
  }
}

}  // namespace quaxo::services::ui::window
