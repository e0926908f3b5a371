// The process-wide default log and the functions that log on it at a fixed level.
//
// Until a program installs its own, the default log is an immortal standard-error log at
// level 3 (INFO). The fixed-level functions let exceptions from the log through; LogTo
// swallows them.
#pragma once

#include <cstdint>

#include "kadrel/util/IZKLog.h"

namespace kadrel::util {

// The current default log (not retained for the caller).
IZKLog* DefaultLog();
// Retains and installs the log; null throws ZKNullPtr and keeps the current default. The
// previous default is never freed (another thread may still be logging through it).
void SetDefaultLog(IZKLog* log);

void LogFatal(const char* format, ...);
void LogError(const char* format, ...);
void LogWarn(const char* format, ...);
void LogInfo(const char* format, ...);
void LogDebug(const char* format, ...);
void LogTrace(const char* format, ...);
void LogAt(int32_t level, const char* format, ...);
void LogObjectAt(int32_t level, const IZKType* object);
// Log on the given log; every exception is swallowed.
void LogTo(IZKLog* log, int32_t level, const char* format, ...);
// "OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ALL"; "" for any other level.
const char* LevelName(int32_t level);

}  // namespace kadrel::util
