// A channel over a standard handle; the one instance, StdErr, is immortal and holds the
// standard error number (-12). Writes go to the end; reading gives 0.
#pragma once

#include <atomic>

#include "kadrel/io/IZKChannel.h"

namespace kadrel::io {

class StdStream final : public IZKChannel {
 public:
  static constexpr int32_t kStdError = -12;

  static StdStream* StdErr();

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Standard error is unbuffered: nothing to do.
  void Flush() override {}
  // Later writes give 0; the process's standard error itself stays open for the runtime.
  void Close() override;
  HANDLE Handle() const override;

  explicit StdStream(int32_t standardHandle) : m_standardHandle(standardHandle) {}

 private:
  int32_t m_standardHandle;
  std::atomic<bool> m_closed{false};
};

}  // namespace kadrel::io
