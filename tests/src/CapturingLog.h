// Test helpers shared by the tests of src/: a default log that keeps its lines, and a pump
// for the calling thread's messages (the host's message loop in miniature).
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"

namespace zorbel::test {

// Keeps "LEVEL message" lines. Installed as the default log for its scope.
class CapturingLog final : public kadrel::util::IZKLog {
 public:
  int32_t GetLevel() const override { return kadrel::util::kLogAll; }
  void SetLevel(int32_t) override {}
  void LogObject(int32_t level, const kadrel::IZKType* object) override { Add(level, "%@", object); }
  void Log(int32_t level, const char* format, va_list arguments) override {
    if (m_failing) throw std::runtime_error("log failure");
    kadrel::impl::UTF8BuilderT<1023> line;
    kadrel::util::FormatV(&line, format, arguments);
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.push_back(std::string(kadrel::util::LevelName(level)) + " " + line.CString());
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
  }
  // True when some line is exactly `line` ("ERROR text").
  bool Has(const std::string& line) const {
    for (const std::string& kept : Lines())
      if (kept == line) return true;
    return false;
  }
  int Count(const std::string& line) const {
    int count = 0;
    for (const std::string& kept : Lines()) count += kept == line ? 1 : 0;
    return count;
  }
  // Makes every later Log throw, as a failing log would.
  void SetFailing(bool failing) { m_failing = failing; }

 private:
  void Add(int32_t level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Log(level, format, arguments);
    va_end(arguments);
  }

  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
  bool m_failing = false;
};

// Installs a CapturingLog as the default log and puts the null log back at the end.
class LogCapture {
 public:
  LogCapture() : m_log(new CapturingLog()) { kadrel::util::SetDefaultLog(m_log); }
  ~LogCapture() {
    kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
    kadrel::IZKType::Release(m_log);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  CapturingLog* operator->() const { return m_log; }

 private:
  CapturingLog* m_log;
};

}  // namespace zorbel::test
