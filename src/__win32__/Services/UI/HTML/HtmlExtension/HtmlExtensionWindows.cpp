// HtmlExtension's own windows (ExtensionWindows.h): their making, the binding of the content
// view, and the engine's message window, cached once found.
#include "Services/UI/Window/MessageHandlerBinder.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/ExtensionWindows.h"
#include "__win32__/Services/UI/HTML/HtmlExtension/HtmlExtension.h"

namespace quaxo::services::ui::html {

namespace {

// Windows calls this with no extension pointer, so SubclassProc is handed the property name, which
// has to be the same one that Bind gets in InitContentHwnd.
LRESULT CALLBACK ContentViewSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return window::MessageHandlerBinder::SubclassProc(window, message, wParam, lParam, kContentViewProcProperty);
}

}  // namespace

bool HtmlExtension::InitContentHwnd() {
  m_contentView = CreateContentView(m_uid);
  if (m_contentView == nullptr) return false;
  // The lambda holds a bare `this` and takes no reference, so the binder has to be unbound before
  // the extension dies; DeleteContentBinder does that.
  m_contentBinder =
      new window::MessageHandlerBinder([this](HWND view, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC previous) {
        return ContentViewHwndProc(view, message, wParam, lParam, previous);
      });
  m_contentBinder->Bind(m_contentView, kContentViewProcProperty, ContentViewSubclassProc);
  return true;
}

bool HtmlExtension::InitMessageHwnd() {
  m_messageWindow = CreateExtensionMessageWindow();
  return m_messageWindow != nullptr;
}

HWND HtmlExtension::FindEngineMessageWindow() {
  HWND found = m_engineMessageWindow.load();
  if (found != nullptr) return found;
  found = FindEngineMessageWindowOf(m_uid);
  // A miss is not stored, so calls keep searching until the engine's window exists; a hit is
  // returned from then on without another search.
  if (found != nullptr) m_engineMessageWindow.store(found);
  return found;
}

LRESULT HtmlExtension::ContentViewHwndProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam,
                                           WNDPROC /*previous*/) {
  // Until the engine's window is found, the relay gets null for it.
  return RelayContentViewMessage(this, FindEngineMessageWindow(), view, message, wParam, lParam);
}

}  // namespace quaxo::services::ui::html
