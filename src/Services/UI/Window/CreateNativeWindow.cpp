/*
 * Maps a window type to its class and returns a new object that has no host window until Create is
 * called on it.
 */
#include "Services/UI/Window/DashboardNativeWindow.h"
#include "Services/UI/Window/EmbeddedNativeWindow.h"
#include "Services/UI/Window/HtmlPanelNativeWindow.h"
#include "Services/UI/Window/INativeWindow.h"
#include "Services/UI/Window/ModalNativeWindow.h"
#include "Services/UI/Window/ModelessNativeWindow.h"

namespace quaxo::services::ui::window {

// The caller owns the result and must test it, because a type outside the cases gives null. The
// unnamed third argument has no effect on the choice.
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
    default:
      return nullptr;
  }
}

}  // namespace quaxo::services::ui::window
