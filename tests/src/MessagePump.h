// Dispatches the calling thread's pending messages, as the host's message loop would.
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

}  // namespace zorbel::test
