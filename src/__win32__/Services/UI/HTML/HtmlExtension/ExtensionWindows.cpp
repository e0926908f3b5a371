/*
 * Creates an extension's content view and message-only window and decides, message by message,
 * what the host does with them. The message-only window brings work onto the host thread: a
 * command object arrives in lParam and is executed there. The relay for the content view forwards
 * to the engine's window, which is found by a class name built from the uid, and does so mostly by
 * posting, so that the host does not wait for another process. What is forwarded and what is
 * returned depend on the window type, which is read from the extension for each message.
 */
#include "__win32__/Services/UI/HTML/HtmlExtension/ExtensionWindows.h"

#include <string>

#include "Internal/Report.h"
#include "Services/UI/HTML/Engine/ICommand.h"
#include "Services/UI/HTML/Engine/JSEvalScriptQueue.h"
#include "Services/UI/HTML/HtmlExtension/HtmlMessages.h"
#include "Services/UI/HTML/HtmlExtension/IHtmlExtension.h"
#include "Services/UI/Window/HtmlPanelNativeWindow.h"
#include "Zorbel.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::services::ui::html {

namespace {

using internal::Report;
using kadrel::util::kLogInfo;

constexpr const char16_t* kMessageWindowClass = u"quaxo.services.ui.html.MessageHwndClassName";

}  // namespace

// The uid doubles as the window class name, so each extension has a class of its own. The result
// of registering is not checked: if the class is missing, creating the window fails and that is
// what gets reported.
HWND CreateContentView(const char* uid) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXA viewClass{};
  viewClass.cbSize = sizeof(viewClass);
  viewClass.style = CS_HREDRAW | CS_VREDRAW;
  viewClass.lpfnWndProc = DefWindowProcW;
  viewClass.hInstance = instance;
  viewClass.lpszClassName = uid;
  RegisterClassExA(&viewClass);

  // Zero size and no WS_VISIBLE: nothing shows until the view is placed and sized. WS_CLIPCHILDREN
  // keeps the view's own painting off child windows inside it.
  HWND view =
      CreateWindowExA(0, uid, nullptr, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (view == nullptr) {
    internal::ReportError("Error creating html content view");
    return nullptr;
  }
  Report(kLogInfo, "HtmlExtension::InitContentHwnd: m_contentView is %d",
         static_cast<int>(reinterpret_cast<intptr_t>(view)));
  return view;
}

// Windows delivers a window's messages on the thread that created it, so this must be called on
// the thread where the commands are to run.
HWND CreateExtensionMessageWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW messageClass{};
  messageClass.cbSize = sizeof(messageClass);
  messageClass.lpfnWndProc = ExtensionMessageWindowProc;
  messageClass.hInstance = instance;
  messageClass.lpszClassName = kMessageWindowClass;
  // Registered for every extension: after the first, registering fails and the class stays.
  RegisterClassExW(&messageClass);

  HWND window =
      CreateWindowExW(0, kMessageWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window == nullptr) internal::ReportError("Error creating HTML message HWND");
  return window;
}

// FindWindowA matches class names of top-level windows in other processes too, which is how the
// host reaches a window the engine made. A null uid leaves the bare prefix as the name.
HWND FindEngineMessageWindowOf(const char* uid) {
  const std::string className = std::string(kEngineMessageWindowClassPrefix) + (uid != nullptr ? uid : "");
  return FindWindowA(className.c_str(), nullptr);
}

LRESULT CALLBACK ExtensionMessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_RUN_QUEUED_COMMAND) {
    JSEvalScriptQueue::Instance()->ExecuteCommand();
    return 0;
  }
  if (message == WM_HTML_RUN_COMMAND) {
    kadrel::base::AutoReleasePoolScope pool;
    // The pool takes over the reference that travelled with the message.
    ICommand* command = kadrel::IZKType::AutoRelease(reinterpret_cast<ICommand*>(lParam));
    // An exception must not leave a window procedure and unwind through system code, so a failing
    // command is logged and the message still counts as handled.
    try {
      if (command != nullptr) command->Execute();
    } catch (...) {
      internal::ReportError("Received Exception in EXECUTE_CMD_ON_MAIN_THREAD");
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT RelayContentViewMessage(IHtmlExtension* extension, HWND engine, HWND view, UINT message, WPARAM wParam,
                                LPARAM lParam) {
  if (engine == nullptr) return DefWindowProcW(view, message, wParam, lParam);

  // The struct is a copy, but its pointers still refer to the extension's own strings, so they are
  // not to be used after the extension has been unloaded.
  ZorbelExtensionData data{};
  extension->GetExtensionData(&data);
  const int32_t type = data.windowType;
  const bool panel = type == ZorbelWindowType_Panel;
  const bool embedded = type == ZorbelWindowType_Embedded;
  const bool dashboard = type == ZorbelWindowType_Dashboard;
  auto post = [&](UINT engineMessage) { PostMessageW(engine, engineMessage, wParam, lParam); };
  auto byDefault = [&] { return DefWindowProcW(view, message, wParam, lParam); };

  switch (message) {
    case WM_DESTROY:
      post(message);
      Report(kLogInfo, "HtmlExtension::ContentViewHwndProc: post WM_DESTROY to engine...");
      return byDefault();
    case WM_SIZE:
      post(message);
      return panel || embedded ? 0 : byDefault();
    case WM_ACTIVATE:
      // WM_ACTIVATE itself is not forwarded. Returning 0 for activation without the mouse keeps
      // DefWindowProcW from giving the view the keyboard focus; a click tells the engine to take
      // the focus.
      if (LOWORD(wParam) == WA_ACTIVE) return embedded || dashboard ? byDefault() : 0;
      if (LOWORD(wParam) == WA_CLICKACTIVE) post(WM_SETFOCUS);
      return byDefault();
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Posted first because messages from one thread to one window keep their order: the engine
      // has the host's thread id before it handles the focus change.
      PostMessageW(engine, WM_ENGINE_HOST_THREAD_ID, GetCurrentThreadId(), 0);
      post(message);
      return 0;
    case WM_SHOWWINDOW:
      if (panel || dashboard) {
        post(message);
      } else if (embedded) {
        // Showing the view sends it WM_SHOWWINDOW again before it is visible: show it once.
        static thread_local bool showing = false;
        // ShowWindow sends the nested WM_SHOWWINDOW before it returns. The nested call finds the
        // flag set, skips this block and posts its own copy, then the outer call posts as well.
        if (wParam == 1 && !showing && !IsWindowVisible(view)) {
          showing = true;
          ShowWindow(view, SW_SHOW);
          showing = false;
        }
        post(message);
      }
      return byDefault();
    case WM_COPYDATA: {
      // The host thread never waits long for an engine: a hung one loses the text after 200 ms.
      DWORD_PTR ignored = 0;
      // WM_COPYDATA has to be sent, not posted, because its buffer is valid only during the call.
      SendMessageTimeoutW(engine, WM_COPYDATA, wParam, lParam, SMTO_ABORTIFHUNG, 200, &ignored);
      return byDefault();
    }
    case WM_MOUSEWHEEL:
      post(message);
      return 0;
    case WM_EXITSIZEMOVE:
      if (type == ZorbelWindowType_ModalDialog || type == ZorbelWindowType_Modeless) post(WM_ENGINE_SIZE_SETTLED);
      return byDefault();
    case WM_POINTERACTIVATE:
      // Pointer contact on the view does not activate its window, and the engine is not told.
      return PA_NOACTIVATE;
    case WM_DPICHANGED:
      post(message);
      return byDefault();
    case WM_DPICHANGED_AFTERPARENT:
      post(WM_ENGINE_DPI_CHANGED_AFTER_PARENT);
      return byDefault();
    case WM_PRINTCLIENT:
      if (panel)
        window::HtmlPanelNativeWindow::PrintContentView(extension->GetNativeWindow(), view,
                                                        reinterpret_cast<HDC>(wParam));
      return byDefault();
    case WM_HTML_CLOSE_REQUESTED: {
      // Default handling comes first, since the view may no longer exist after the unload below.
      const LRESULT result = byDefault();
      // A request that arrives while closing is under way is dropped, so the unload is not started
      // twice. wParam carries the close type.
      if (!extension->IsClosing()) {
        if (data.hideOnClose == 0) extension->SetCloseType(static_cast<int32_t>(wParam));
        // The unload may destroy this view and drop the extension's last reference but ours.
        kadrel::ZKRef<IHtmlExtension> keep(kadrel::IZKType::Retain(extension));
        keep->UnloadSelf();
      }
      return result;
    }
    case WM_HTML_VISIBILITY_CHANGED: {
      ZorbelEvent event{};
      event.type = const_cast<char*>("com.norvane.quaxo.events.WindowVisibilityChanged");
      event.scope = ZorbelEventScope_APPLICATION;
      event.appId = const_cast<char*>("QUAXO");
      event.extensionId = data.extensionId;
      // A wParam of 1 is reported as "true", any other value as "false".
      event.data = const_cast<char*>(wParam == 1 ? "true" : "false");
      ZorbelDispatchEvent(&event);
      return byDefault();
    }
    case WM_HTML_CONTENT_INITIALIZED:
      // InitContent posts this message after it has attached and sized the content.
      if (panel) post(WM_ENGINE_SIZE_SETTLED);
      return 0;
    default:
      post(message);
      return byDefault();
  }
}

}  // namespace quaxo::services::ui::html
