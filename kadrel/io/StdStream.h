// A channel over a standard handle; the one instance, StdErr, is immortal and holds the
// standard error number (-12). Every operation asks the system for the handle, so a process
// without that handle reads and writes nothing. Each Write is one WriteFile, at the end.
#pragma once

#include "kadrel/io/IZKChannel.h"

namespace kadrel::io {

class StdStream final : public IZKChannel {
 public:
  static constexpr int32_t kStdError = -12;

  static StdStream* StdErr();

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Writes are not buffered: nothing to do.
  void Flush() override {}
  // Closes the standard handle.
  void Close() override;
  // The standard handle; null when the process has none.
  HANDLE Handle() const override;

  explicit StdStream(int32_t standardHandle) : m_standardHandle(standardHandle) {}

 private:
  int32_t m_standardHandle;
};

}  // namespace kadrel::io
