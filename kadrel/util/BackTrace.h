// Up to 32 return addresses of the thread that made it.
#pragma once

#include "kadrel/util/IZKStackTrace.h"

namespace kadrel::util {

class BackTrace final : public IZKStackTrace {
 public:
  static constexpr int kMaxFrames = 32;

  // The calling code's stack, starting at the caller of the exception constructor; owned by
  // the caller. Null when no memory is left (an exception is then made without a trace).
  static BackTrace* Capture();

  int32_t FrameCount() const override { return static_cast<int32_t>(m_count); }
  const void* Frame(int32_t index) const override;
  // "%4d %#p\n" per frame, numbered from 1.
  void Describe(data::IZKStringAppender* out) const override;

 private:
  BackTrace() = default;
  uint32_t m_count = 0;
  void* m_frames[kMaxFrames] = {};
};

}  // namespace kadrel::util
