/*
 * Takes a stack trace with backtrace, drops this function's own frame and the skipped ones, and
 * returns how many are left, with the sum of their addresses as the hash.
 */
#include <execinfo.h>

#include <algorithm>

#include "win32posix/debug.h"

WORD WINAPI RtlCaptureStackBackTrace(DWORD framesToSkip, DWORD framesToCapture, PVOID* backTrace,
                                     PDWORD backTraceHash) {
  // Windows captures at most 62 frames.
  constexpr int kMaxFrames = 128;
  framesToCapture = std::min<DWORD>(framesToCapture, 62);
  // At most 65, so 65 + 62 + 1 = 128 just fills frames.
  framesToSkip = std::min<DWORD>(framesToSkip, kMaxFrames - 63);
  void* frames[kMaxFrames];
  // One more frame for this function itself.
  int captured = backtrace(frames, std::min<int>(kMaxFrames, static_cast<int>(framesToSkip + framesToCapture + 1)));
  // Skipping 2 and capturing 3 requests six frames; if the stack has four, first is 3 and count is
  // 1.
  int first = std::min<int>(captured, static_cast<int>(framesToSkip) + 1);
  int count = std::min<int>(captured - first, static_cast<int>(framesToCapture));
  DWORD hash = 0;
  for (int i = 0; i < count; ++i) {
    if (backTrace != nullptr) backTrace[i] = frames[first + i];
    hash += static_cast<DWORD>(reinterpret_cast<uintptr_t>(frames[first + i]));
  }
  if (backTraceHash != nullptr) *backTraceHash = hash;
  return static_cast<WORD>(count);
}
