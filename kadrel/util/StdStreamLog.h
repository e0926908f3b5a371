// A log that writes timestamped lines to a channel:
// "%04d-%02d-%02d %02d:%02d:%02d:%03d : %-5s " (local time, level name), the message, CR LF.
// Each line is built completely and handed to the channel in one write, so threads need no lock
// here; write and flush failures are swallowed.
#pragma once

#include "kadrel/base/ZKRef.h"
#include "kadrel/impl/AbstractLog.h"

namespace kadrel::io {
class IZKChannel;
}

namespace kadrel::util {

class StdStreamLog final : public impl::AbstractLog {
 public:
  // The log retains the channel. Owned by the caller.
  static StdStreamLog* Create(io::IZKChannel* channel);
  static StdStreamLog* New(io::IZKChannel* channel);
  explicit StdStreamLog(io::IZKChannel* channel);
  ~StdStreamLog() override;

  void LogObject(int32_t level, const IZKType* object) override;
  void Log(int32_t level, const char* format, va_list arguments) override;

 private:
  ZKRef<io::IZKChannel> m_channel;
};

}  // namespace kadrel::util
