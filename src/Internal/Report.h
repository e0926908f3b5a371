// Log lines of the library's own code: each goes to the default log and, while tracing is on,
// also to the recent-log buffer at the same level. A failure while writing a line is
// swallowed, so reporting never changes what the reporting code does.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace quaxo::internal {

// Whether a line at `level` would be written anywhere: lines whose arguments take work to
// gather can be skipped when none would be.
bool Reports(int32_t level);
void Report(int32_t level, const char* format, ...);
void ReportV(int32_t level, const char* format, va_list arguments);
void ReportError(const char* format, ...);

}  // namespace quaxo::internal
