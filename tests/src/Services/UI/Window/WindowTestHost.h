// A recording host for the native-window tests: the host callbacks the windows call (main
// window, scale factor, GetPanel, panel result, titles), answering what the test set, and a few
// test windows (host windows, a content view that records what reaches it).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Services/Host/ApplicationCallbacksLogger.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "tests/src/MessagePump.h"
#include "win32posix/testing.h"

namespace zorbel::test {

struct WindowHost {
  HWND mainWindow = nullptr;
  HWND panel = nullptr;  // what GetPanel hands out
  bool scaleAnswers = false;
  float scale = -1.0f;  // written by the scale callback when it answers
  std::vector<std::pair<std::string, bool>> panelResults;
  std::string titleAnswer = "host title";
  std::vector<std::string> titlesSet;
  void (*onClose)(const char*) = nullptr;
};
inline WindowHost g_windowHost;

inline ZorbelErrorCode HostMainWindow(ZorbelWindowHandle* out) {
  *out = g_windowHost.mainWindow;
  return 0;
}
inline bool HostScale(const char*, float* out) {
  if (g_windowHost.scaleAnswers) *out = g_windowHost.scale;
  return true;
}
inline ZorbelErrorCode HostGetPanel(const char*, ZorbelWindowHandle* out, ZorbelHtmlViewCallbacks* callbacks) {
  *out = g_windowHost.panel;
  callbacks->onClose = g_windowHost.onClose;
  return 0;
}
inline ZorbelErrorCode HostPanelResult(const char* id, bool obtained) {
  g_windowHost.panelResults.emplace_back(id, obtained);
  return 0;
}
inline ZorbelErrorCode HostSetTitle(const char*, const char* title) {
  g_windowHost.titlesSet.emplace_back(title);
  return 0;
}
inline ZorbelErrorCode HostGetTitle(const char*, char** out) {
  *out = const_cast<char*>(g_windowHost.titleAnswer.c_str());
  return 0;
}

// The host callbacks service over a record with the window callbacks; `titles` false leaves
// the two title callbacks out (57 and 58).
inline kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> MakeCallbacks(bool titles = true) {
  static ZorbelHostData data;
  data = ZorbelHostData{};
  data.version = 20;
  data.GetAppMainWindow = &HostMainWindow;
  data.GetExtensionScaleFactor = &HostScale;
  data.GetPanel = &HostGetPanel;
  data.NotifyPanelResult = &HostPanelResult;
  if (titles) {
    data.SetWindowTitle = &HostSetTitle;
    data.GetWindowTitle = &HostGetTitle;
  }
  kadrel::ZKRef<quaxo::services::host::ApplicationCallbacksLogger> callbacks;
  quaxo::services::host::ApplicationCallbacksLogger::Create(callbacks.Out(), &data);
  return callbacks;
}

// What reached a recording window.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<std::pair<HWND, Received>> g_received;

inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_received.push_back({window, Received{message, wParam, lParam}});
  return DefWindowProcW(window, message, wParam, lParam);
}

// The messages `window` received with this id, in order.
inline std::vector<Received> ReceivedBy(HWND window, UINT message) {
  std::vector<Received> found;
  for (const auto& [target, received] : g_received)
    if (target == window && received.message == message) found.push_back(received);
  return found;
}

inline HWND MakeWindow(DWORD style, HWND parent = nullptr, int width = 300, int height = 200) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &RecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = u"WindowTestHostClass";
    RegisterClassExW(&windowClass);
    registered = true;
  }
  return CreateWindowExW(0, u"WindowTestHostClass", u"", style, 10, 10, width, height, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// A content view as the hosted extension makes one: a hidden popup.
inline HWND MakeContentView() { return MakeWindow(WS_POPUP | WS_CLIPCHILDREN); }

inline SIZE ClientSize(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

inline RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    g_windowHost = WindowHost();
    g_received.clear();
  }
  ~WindowTest() override { PumpMessages(); }

  kadrel::base::AutoReleasePoolScope pool;
  LogCapture log;
};

}  // namespace zorbel::test
