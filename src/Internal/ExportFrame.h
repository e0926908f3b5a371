// The frame that every exported function runs its body in, so that no exception crosses the
// exported interface: an autorelease pool, the start and end trace lines, the start value 40,
// the set-up check (38 "ZorbelSetup must be called first"), the checks of the required
// pointers (24 "Invalid Input Params") and the catch-and-log rules.
//
// Host thread only, like the exports themselves, except where an export that any thread may
// call reaches the core safely in its own body.
#pragma once

#include <functional>
#include <initializer_list>

#include "Zorbel.h"
#include "kadrel/base/AutoReleasePoolScope.h"

namespace quaxo::internal {

struct ExportFrame {
  ExportFrame(const char* file, const char* name) : sourceFile(file), exportName(name) {}

  const char* sourceFile;  // __FILE__ of the export; its base name starts the trace lines
  const char* exportName;  // starts the export's ERROR lines
  // The result when the body returns none: a failure other than a ZorbelException leaves it.
  ZorbelErrorCode startValue = 40;
  // The event exports answer the start value for every failure, a ZorbelException's too.
  bool everyFailureGivesStartValue = false;
  // Exports whose own rules list it log a foundation exception as "<export>: %@" with its
  // message; the others log it with the catch-all line.
  bool catchFoundation = false;
  // The catch-all line is "<export>: <catchAllText>" unless the export has a line of its own.
  const char* catchAllText = "Unknown Exception occured";
  const char* catchAllLine = nullptr;
  // Replace the traced "%s | %s starts" and "%s| %s ends with return value %s" lines.
  std::function<void()> startLine;
  std::function<void(ZorbelErrorCode)> endLine;
};

// Writes the start line; a failure while writing is swallowed.
void WriteExportStartLine(const ExportFrame& frame);
// Writes the end line with the final result; a failure while writing is swallowed.
void WriteExportEndLine(const ExportFrame& frame, ZorbelErrorCode result);
// The set-up check, then one null check per required pointer.
void CheckExportArguments(bool isSetUp, std::initializer_list<const void*> required);
// Called from inside a catch block: logs the exception being handled by the frame's rules
// and returns the export's result (the code of a ZorbelException, else `current`). A failure
// while logging is swallowed.
ZorbelErrorCode ReportExportFailure(const ExportFrame& frame, ZorbelErrorCode current);

// Runs `body` (returning a ZorbelErrorCode) inside the frame, without the argument checks:
// for exports whose checks differ (set-up, or a core reached under a lock). Nothing escapes,
// not even a failure of the pool or of a log line.
template <class Body>
ZorbelErrorCode RunExport(const ExportFrame& frame, Body&& body) {
  ZorbelErrorCode result = frame.startValue;
  try {
    kadrel::base::AutoReleasePoolScope pool;
    WriteExportStartLine(frame);
    try {
      result = body();
    } catch (...) {
      result = ReportExportFailure(frame, result);
    }
    WriteExportEndLine(frame, result);
  } catch (...) {
  }
  return result;
}

// The same after the set-up check (`isSetUp` tells whether the core object exists) and the
// checks of `required`, the pointer arguments that must not be null.
template <class Body>
ZorbelErrorCode RunExport(const ExportFrame& frame, bool isSetUp, std::initializer_list<const void*> required,
                          Body&& body) {
  return RunExport(frame, [&] {
    CheckExportArguments(isSetUp, required);
    return body();
  });
}

}  // namespace quaxo::internal
