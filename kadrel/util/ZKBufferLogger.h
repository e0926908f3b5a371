// The recent-log buffer: lines of "%F %T Thread ID <id> <LEVEL> <message>" (local time), each
// ended by a line feed. It keeps FATAL, ERROR and WARN lines (its level stays WARN). Before a
// message is added while the buffer holds more than 5120 characters, the oldest 2047
// characters and the rest of the line they end in are dropped. One process-wide object
// (`Instance`) that nobody retains or releases; a mutex serialises every line.
//
// The trace flag switches on the entry and exit trace lines that the program writes into the
// buffer at INFO; it is false at start and, once set, never cleared.
#pragma once

#include <atomic>
#include <mutex>

#include "kadrel/util/IZKBufferLogger.h"

namespace kadrel::util {

class ZKBufferLogger final : public IZKBufferLogger {
 public:
  static constexpr size_t kLimit = 5120;
  static constexpr size_t kDropped = 2047;
  static constexpr size_t kLongestMessage = 2047;

  static ZKBufferLogger* Instance();

  // Switches tracing on for the rest of the process.
  static void Enable();
  static bool IsEnabled();

  std::string Text() const override;
  void LogObject(int32_t level, const data::IZKString* text) override;
  void Log(int32_t level, const char* format, va_list arguments) override;
  void LogAt(int32_t level, const char* format, ...);
  void Fatal(const char* format, ...);
  void Error(const char* format, ...);
  void Warn(const char* format, ...);
  void Info(const char* format, ...);
  void Debug(const char* format, ...);
  void Trace(const char* format, ...);
  int32_t GetLevel() const override { return m_level.load(std::memory_order_relaxed); }
  void SetLevel(int32_t level) override { m_level.store(level, std::memory_order_relaxed); }

  ZKBufferLogger() = default;

 private:
  // Both under m_mutex.
  void Trim();
  void AppendPrefix(int32_t level);

  mutable std::mutex m_mutex;
  std::string m_text;
  std::atomic<int32_t> m_level{2};
};

// The part of a source path after its last separator, for the trace lines' "%s | %s starts".
const char* SourceBaseName(const char* path);

// With tracing on, one line at INFO into the buffer; an exception while writing it is
// swallowed, so a trace line never changes what the traced code does.
void WriteTraceLine(const char* format, ...);

}  // namespace kadrel::util
