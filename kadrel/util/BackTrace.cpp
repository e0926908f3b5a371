/*
 * Records the calling thread's return addresses in a fixed array, which Frame reads with a bounds
 * check and Describe prints.
 */
#include "kadrel/util/BackTrace.h"

#include <cstdlib>
#include <new>

#include "kadrel/base/Throw.h"
#include "kadrel/util/Format.h"
#include "win32posix/win32.h"

namespace kadrel::util {

// Must not be inlined: the skip count of 2 relies on this function having its own frame.
__attribute__((noinline)) BackTrace* BackTrace::Capture() {
  // Calloc reports exhausted memory as null instead of throwing.
  void* memory = std::calloc(1, sizeof(BackTrace));
  if (memory == nullptr) return nullptr;
  auto* trace = new (memory) BackTrace();
  // Skipped: this function and the exception's constructor.
  trace->m_count = RtlCaptureStackBackTrace(2, kMaxFrames, trace->m_frames, nullptr);
  return trace;
}

const void* BackTrace::Frame(int32_t index) const {
  base::CheckIndex(index, m_count);
  return m_frames[index];
}

void BackTrace::Describe(data::IZKStringAppender* out) const {
  for (uint32_t i = 0; i < m_count; ++i) Format(out, "%4d %#p\n", static_cast<int32_t>(i + 1), m_frames[i]);
}

}  // namespace kadrel::util
