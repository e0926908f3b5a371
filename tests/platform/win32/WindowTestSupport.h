// Helpers of the window and message tests: a class whose procedure records what it receives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "win32posix/win32.h"

namespace zorbel::test {

struct Received {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
};

// Every message that reached a RecordingProc, in order, from every thread.
class MessageLog {
 public:
  static MessageLog& Get() {
    static MessageLog log;
    return log;
  }
  void Add(const Received& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(entry);
  }
  std::vector<Received> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(entries_);
  }
  // The messages of `window` among `messages` only, in order.
  std::vector<UINT> Of(HWND window, const std::vector<UINT>& messages) {
    std::vector<UINT> out;
    std::lock_guard<std::mutex> guard(lock_);
    for (const Received& entry : entries_)
      if (entry.window == window)
        for (UINT wanted : messages)
          if (entry.message == wanted) out.push_back(entry.message);
    return out;
  }

 private:
  std::mutex lock_;
  std::vector<Received> entries_;
};

// Records the message, answers WM_USER with lParam * 2, and leaves the rest to DefWindowProcW.
inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageLog::Get().Add({window, message, wParam, lParam, GetCurrentThreadId()});
  if (message == WM_USER) return lParam * 2;
  return DefWindowProcW(window, message, wParam, lParam);
}

inline HINSTANCE TestInstance() { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)); }

// Registers (once per process) the recording class and returns its name.
inline const WCHAR* RecordingClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = TestInstance();
    windowClass.lpszClassName = u"ZorbelRecordingTestClass";
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered ? u"ZorbelRecordingTestClass" : nullptr;
}

// Registers a class of `procedure` under `name` (no module instance).
inline bool RegisterTestClass(const WCHAR* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0;
}

inline HWND MakeWindow(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, DWORD exStyle = 0) {
  return CreateWindowExW(exStyle, RecordingClass(), u"", style, 10, 20, 300, 200, parent, nullptr, TestInstance(),
                         nullptr);
}

inline HWND MakeMessageWindow() {
  return CreateWindowExW(0, RecordingClass(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, TestInstance(), nullptr);
}

// Runs every message that is waiting, without blocking.
inline void PumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace zorbel::test
