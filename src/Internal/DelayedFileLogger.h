// The library's log file "Lumaro11-<application>.log" in the per-user temporary folder. The
// file is created only when the first message that passes the threshold arrives, and then
// stays open for the process. One logger per process, never destroyed.
//
// Any thread may log: a re-entrant lock serialises opening the file and writing each line, so
// the lines of different threads do not interleave. The threshold is read before the lock.
#pragma once

#include <atomic>

#include "kadrel/base/ZKRef.h"
#include "kadrel/util/IZKLog.h"
#include "win32posix/win32.h"

namespace kadrel::data {
class IZKString;
}
namespace kadrel::util {
class StdStreamLog;
}

class DelayedFileLogger final : public kadrel::util::IZKLog {
 public:
  // Creates the process's logger at the first call, named after `appName` ("NONAME" for null),
  // and makes it the default log at every call; later names are ignored.
  static DelayedFileLogger* Install(const char* appName);

  int32_t GetLevel() const override { return m_level.load(std::memory_order_relaxed); }
  void SetLevel(int32_t level) override;
  // Exceptions of opening and writing reach the caller.
  void LogObject(int32_t level, const kadrel::IZKType* object) override;
  // Exceptions of opening and writing are swallowed.
  void Log(int32_t level, const char* format, va_list arguments) override;
  // Exceptions of opening and writing reach the caller.
  void LogFormat(int32_t level, const char* format, ...);

  // The file's path once it is open, else null. For diagnostics and tests.
  const kadrel::data::IZKString* FilePath() const;

 private:
  explicit DelayedFileLogger(const char* appName);
  ~DelayedFileLogger() override;

  // Under the lock.
  void OpenFileIfNeeded();

  kadrel::ZKRef<kadrel::util::StdStreamLog> m_fileLog;
  kadrel::ZKRef<const kadrel::data::IZKString> m_appName;
  kadrel::ZKRef<const kadrel::data::IZKString> m_path;
  std::atomic<int32_t> m_level{kadrel::util::kLogError};
  int32_t m_lockDepth = 0;
  mutable CRITICAL_SECTION m_lock;
};

// SetLevel on the current default log.
void SetDefaultLogLevel(int32_t level);
