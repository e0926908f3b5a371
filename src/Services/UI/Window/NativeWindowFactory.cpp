#include "Internal/Report.h"
#include "Services/UI/Window/INativeWindow.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/modules.h"

namespace quaxo::services::ui::window {

bool EnablePerMonitorDpiAwareness() {
  using SetContext = void* (*)(void*);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  auto set = user32 != nullptr ? reinterpret_cast<SetContext>(GetProcAddress(user32, "SetThreadDpiAwarenessContext"))
                               : nullptr;
  // -4: per monitor, version 2.
  if (set != nullptr && set(reinterpret_cast<void*>(static_cast<intptr_t>(-4))) != nullptr) return true;
  internal::Report(kadrel::util::kLogInfo, "Not creator update");
  return false;
}

INativeWindow* CreateNativeWindow(host::IApplicationCallbacks*, int32_t, bool) { return nullptr; }

}  // namespace quaxo::services::ui::window
