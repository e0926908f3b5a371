// The two windows every hosted extension has of its own, on the host thread:
// - the content view, a top-level popup into which the engine places its content and which the
//   native window adopts; its messages are relayed to the engine's message window, and it
//   receives the frames' close, visibility and content-ready messages;
// - the message-only window, on which engine commands run (WM_HTML_RUN_COMMAND) and the script
//   queue's front is started (WM_HTML_RUN_QUEUED_COMMAND).
// HtmlExtension makes them and binds its content view to RelayContentViewMessage.
#pragma once

#include "win32posix/win32.h"

namespace quaxo::services::ui::html {

class IHtmlExtension;

// Property under which the content view's procedure is bound.
inline constexpr const char* kContentViewProcProperty = "ZorbelHtmlContentProcName";

// The content view of the extension with this instance uid, in a class named by the uid; null,
// logged, when it cannot be made.
HWND CreateContentView(const char* uid);
// A message-only window of the class "quaxo.services.ui.html.MessageHwndClassName"; null,
// logged, when it cannot be made.
HWND CreateExtensionMessageWindow();
// The engine's message window for the uid ("LumaroHtmlEngineMessageHWNDClass" + uid), or null.
HWND FindEngineMessageWindowOf(const char* uid);

// The message-only window's procedure.
LRESULT CALLBACK ExtensionMessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The content view's handling of one message once the engine's window is known (`engine`);
// without it every message goes to DefWindowProcW. May unload `extension` (WM_HTML_CLOSE_REQUESTED);
// the caller then touches neither the extension nor the view afterwards.
LRESULT RelayContentViewMessage(IHtmlExtension* extension, HWND engine, HWND view, UINT message, WPARAM wParam,
                                LPARAM lParam);

}  // namespace quaxo::services::ui::html
