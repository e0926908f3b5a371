// Temporary forms of the extension's own windows, replaced as those land: no content view or
// message-only window is made and the engine's message window is never found.
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"

namespace quaxo::services::ui::html {

bool IsHtmlHostingAvailable() { return false; }

bool HtmlExtension::InitContentHwnd() { return false; }
bool HtmlExtension::InitMessageHwnd() { return false; }
HWND HtmlExtension::FindEngineMessageWindow() { return m_engineMessageWindow; }

}  // namespace quaxo::services::ui::html
