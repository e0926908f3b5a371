#include "kadrel/util/Log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <vector>

#include "kadrel/base/Throw.h"
#include "kadrel/impl/Immortal.h"
#include "kadrel/impl/VarArgs.h"
#include "kadrel/io/StdStream.h"
#include "kadrel/util/NullLog.h"
#include "kadrel/util/StdStreamLog.h"

namespace kadrel::util {
namespace {

// Read from any thread while it may be replaced.
std::atomic<IZKLog*> g_defaultLog{nullptr};

// Every log that was once the default keeps its reference here for the rest of the process:
// another thread may have read the pointer just before the replacement and still be logging
// through it. Defaults are process-wide objects replaced only a few times.
void Retire(IZKLog* log) {
  static std::mutex lock;
  static auto* retired = new std::vector<IZKLog*>();
  std::lock_guard<std::mutex> hold(lock);
  retired->push_back(log);
}

IZKLog* StandardErrorLog() {
  static impl::Immortal<StdStreamLog> log(io::StdStream::StdErr());
  return log.Get();
}

#define KADREL_LOG_VARARGS(log, level, format) \
  KADREL_WITH_VARARGS(kadrelArguments, format, (log)->Log(level, format, kadrelArguments))

}  // namespace

IZKLog* DefaultLog() {
  IZKLog* log = g_defaultLog.load(std::memory_order_acquire);
  if (log != nullptr) return log;
  IZKLog* expected = nullptr;
  IZKLog* standard = StandardErrorLog();
  if (g_defaultLog.compare_exchange_strong(expected, standard, std::memory_order_acq_rel)) return standard;
  return expected;
}

void SetDefaultLog(IZKLog* log) {
  if (log == nullptr) base::ThrowNullPtr();
  IZKType::Retain(log);
  IZKLog* previous = g_defaultLog.exchange(log, std::memory_order_acq_rel);
  if (previous != nullptr) Retire(previous);
}

void LogFatal(const char* format, ...) { KADREL_LOG_VARARGS(DefaultLog(), kLogFatal, format); }
void LogError(const char* format, ...) { KADREL_LOG_VARARGS(DefaultLog(), kLogError, format); }
void LogWarn(const char* format, ...) { KADREL_LOG_VARARGS(DefaultLog(), kLogWarn, format); }
void LogInfo(const char* format, ...) { KADREL_LOG_VARARGS(DefaultLog(), kLogInfo, format); }
void LogDebug(const char* format, ...) { KADREL_LOG_VARARGS(DefaultLog(), kLogDebug, format); }
void LogTrace(const char* format, ...) { KADREL_LOG_VARARGS(DefaultLog(), kLogTrace, format); }
void LogAt(int32_t level, const char* format, ...) { KADREL_LOG_VARARGS(DefaultLog(), level, format); }

void LogObjectAt(int32_t level, const IZKType* object) { DefaultLog()->LogObject(level, object); }

void LogTo(IZKLog* log, int32_t level, const char* format, ...) {
  if (log == nullptr) return;
  try {
    KADREL_LOG_VARARGS(log, level, format);
  } catch (...) {
  }
}

const char* LevelName(int32_t level) {
  static constexpr const char* kNames[] = {"OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ALL"};
  if (level < -1 || level > 6) return "";
  return kNames[level + 1];
}

NullLog* NullLog::Instance() {
  static impl::Immortal<NullLog> instance;
  return instance.Get();
}

}  // namespace kadrel::util
