/*
 * Both variadic functions gather their arguments and hand them to ReportV, which offers the line
 * to the default log first and then, if it is enabled, to the buffer logger.
 */
#include "Internal/Report.h"

#include "kadrel/util/IZKLog.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::internal {

bool Reports(int32_t level) {
  // A smaller number passes more easily: with the default log at 3, a line at 2 passes here, while
  // one at 4 depends on the buffer.
  if (level <= kadrel::util::DefaultLog()->GetLevel()) return true;
  return kadrel::util::ZKBufferLogger::IsEnabled() && level <= kadrel::util::ZKBufferLogger::Instance()->GetLevel();
}

void ReportV(int32_t level, const char* format, va_list arguments) {
  // Formatting uses up a va_list, so each destination gets its own copy.
  va_list forDefault;
  va_copy(forDefault, arguments);
  try {
    kadrel::util::DefaultLog()->Log(level, format, forDefault);
  } catch (...) {
  }
  va_end(forDefault);
  if (!kadrel::util::ZKBufferLogger::IsEnabled()) return;
  va_list forBuffer;
  va_copy(forBuffer, arguments);
  try {
    kadrel::util::ZKBufferLogger::Instance()->Log(level, format, forBuffer);
  } catch (...) {
  }
  va_end(forBuffer);
}

void Report(int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ReportV(level, format, arguments);
  va_end(arguments);
}

void ReportError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ReportV(kadrel::util::kLogError, format, arguments);
  va_end(arguments);
}

}  // namespace quaxo::internal
