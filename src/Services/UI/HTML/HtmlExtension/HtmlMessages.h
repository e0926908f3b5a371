// The private window messages between the library's windows and the HTML engines, fixed for the
// whole system.
#pragma once

#include "win32posix/types.h"

namespace quaxo::services::ui::html {

// The messages keep the names they have across the system, in the style of window messages.
// NOLINTBEGIN(readability-identifier-naming)
// To an extension's message-only window. lParam: an engine command, whose one reference travels
// with the message: a sender retains it once more before sending, a poster gives its own away.
inline constexpr UINT WM_HTML_RUN_COMMAND = 2024;
// To an extension's message-only window: run the front of the script queue. lParam names that
// command for information only.
inline constexpr UINT WM_HTML_RUN_QUEUED_COMMAND = 2025;
// To the identity-request thread's window.
inline constexpr UINT WM_KYRO_RUN_COMMAND = 2026;
// To the content view. wParam: the close type to record (1 from a frame, 0 from Escape).
inline constexpr UINT WM_HTML_CLOSE_REQUESTED = 2027;
// To the content view (sent). wParam: 1 shown, 0 hidden.
inline constexpr UINT WM_HTML_VISIBILITY_CHANGED = 2028;
// To the content view: the content has been attached.
inline constexpr UINT WM_HTML_CONTENT_INITIALIZED = 2029;

// To the engine's message window.
inline constexpr UINT WM_ENGINE_SIZE_SETTLED = 3025;
// wParam: id of the host thread that runs the content view.
inline constexpr UINT WM_ENGINE_HOST_THREAD_ID = 3027;
inline constexpr UINT WM_ENGINE_DPI_CHANGED_AFTER_PARENT = 3028;
// NOLINTEND(readability-identifier-naming)

// Class of the engine's message window, followed directly by the instance uid.
inline constexpr const char* kEngineMessageWindowClassPrefix = "LumaroHtmlEngineMessageHWNDClass";

}  // namespace quaxo::services::ui::html
