// Dispatches the calling thread's pending messages, as the host's message loop would.
#pragma once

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

}  // namespace zorbel::test
