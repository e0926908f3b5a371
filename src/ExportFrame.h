// The frame that every exported function runs its body in, so that no exception crosses the
// exported interface: an autorelease pool, the start and end trace lines, the start value 40,
// the set-up check (38 "ZorbelSetup must be called first"), the checks of the required
// pointers (24 "Invalid Input Params") and the catch-and-log rules.
//
// Host thread only, like the exports themselves.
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
  ZorbelErrorCode startValue = 40;
  // Exports whose own rules list it log a foundation exception as "<export>: %@" with its
  // message; the others log it with the catch-all text.
  bool catchFoundation = false;
  const char* catchAllText = "Unknown Exception occured";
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
// and returns the export's result (the code of a ZorbelException, else `current`).
ZorbelErrorCode ReportExportFailure(const ExportFrame& frame, ZorbelErrorCode current);

// Runs `body` (returning a ZorbelErrorCode) inside the frame. `isSetUp` tells whether the core
// object exists; `required` lists the pointer arguments that must not be null.
template <class Body>
ZorbelErrorCode RunExport(const ExportFrame& frame, bool isSetUp, std::initializer_list<const void*> required,
                          Body&& body) {
  kadrel::base::AutoReleasePoolScope pool;
  WriteExportStartLine(frame);
  ZorbelErrorCode result = frame.startValue;
  try {
    CheckExportArguments(isSetUp, required);
    result = body();
  } catch (...) {
    result = ReportExportFailure(frame, result);
  }
  WriteExportEndLine(frame, result);
  return result;
}

}  // namespace quaxo::internal
