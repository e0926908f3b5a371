// Dispatches the calling thread's pending messages, as the host's message loop would, and makes
// the host's main window they go to.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "win32posix/win32.h"

namespace zorbel::test {

// Returns the number of messages dispatched.
inline int PumpMessages() {
  int count = 0;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    ++count;
  }
  return count;
}

// Pumps until `done` holds, looking every `step`; false when it still does not after `limit`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step) {
  for (std::chrono::milliseconds waited{0}; waited < limit; waited += step) {
    PumpMessages();
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return false;
}

// Registers `className` as a plain window class and makes a visible 800 x 600 window of it at
// (0, 0), standing for the host's main window.
inline HWND MakeHostMainWindow(LPCWSTR className) {
  WNDCLASSEXW hostClass{};
  hostClass.cbSize = sizeof(hostClass);
  hostClass.lpfnWndProc = &DefWindowProcW;
  hostClass.hInstance = GetModuleHandleW(nullptr);
  hostClass.lpszClassName = className;
  RegisterClassExW(&hostClass);
  return CreateWindowExW(0, className, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace zorbel::test
