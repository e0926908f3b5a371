// An in-memory text of the most recent log lines, which the host collects through the
// recent-logs export. Every operation may be called from any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace kadrel::util {

class IZKBufferLogger : public IZKType {
 public:
  // A copy of the whole text, taken under the buffer's lock; the text stays in the buffer.
  virtual std::string Text() const = 0;
  // One line with the string's text, when the level passes.
  virtual void LogObject(int32_t level, const data::IZKString* text) = 0;
  // One line with the formatted message, when the level passes.
  virtual void Log(int32_t level, const char* format, va_list arguments) = 0;
  virtual int32_t GetLevel() const = 0;
  virtual void SetLevel(int32_t level) = 0;
};

}  // namespace kadrel::util
