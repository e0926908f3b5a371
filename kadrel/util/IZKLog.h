// A log. A message is written when its level is at or below the log's level; levels are
// -1 OFF, 0 FATAL, 1 ERROR, 2 WARN, 3 INFO, 4 DEBUG, 5 TRACE, 6 ALL. Any thread may log.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::util {

enum LogLevel : int32_t {
  kLogOff = -1,
  kLogFatal = 0,
  kLogError = 1,
  kLogWarn = 2,
  kLogInfo = 3,
  kLogDebug = 4,
  kLogTrace = 5,
  kLogAll = 6,
};

class IZKLog : public IZKType {
 public:
  virtual int32_t GetLevel() const = 0;
  virtual void SetLevel(int32_t level) = 0;
  // "%@" of the object.
  virtual void LogObject(int32_t level, const IZKType* object) = 0;
  virtual void Log(int32_t level, const char* format, va_list arguments) = 0;
};

}  // namespace kadrel::util
