/*
 * Supplies the steps that RunExport places around an export's body: the trace lines, the argument
 * checks and the turning of an exception into a result code. A failed check is thrown, so it
 * reaches ReportExportFailure by the same path as a failure of the body.
 */
#include "Internal/ExportFrame.h"

#include "Internal/ErrorCodeName.h"
#include "Internal/Report.h"
#include "Internal/ZorbelException.h"
#include "kadrel/base/IZKException.h"
#include "kadrel/util/IZKLog.h"
#include "kadrel/util/ZKBufferLogger.h"

namespace quaxo::internal {
namespace {

void ReportCatchAll(const ExportFrame& frame) {
  if (frame.catchAllLine != nullptr) {
    Report(kadrel::util::kLogError, "%s", frame.catchAllLine);
  } else {
    Report(kadrel::util::kLogError, "%s: %s", frame.exportName, frame.catchAllText);
  }
}

}  // namespace

void WriteExportStartLine(const ExportFrame& frame) {
  try {
    if (frame.startLine) {
      frame.startLine();
    } else {
      kadrel::util::WriteTraceLine("%s | %s starts", kadrel::util::SourceBaseName(frame.sourceFile), frame.exportName);
    }
  } catch (...) {
  }
}

void WriteExportEndLine(const ExportFrame& frame, ZorbelErrorCode result) {
  try {
    if (frame.endLine) {
      frame.endLine(result);
    } else if (kadrel::util::ZKBufferLogger::IsEnabled()) {
      kadrel::util::WriteTraceLine("%s| %s ends with return value %s", kadrel::util::SourceBaseName(frame.sourceFile),
                                   frame.exportName, ErrorCodeName(result).c_str());
    }
  } catch (...) {
  }
}

void CheckExportArguments(bool isSetUp, std::initializer_list<const void*> required) {
  // Checked before the pointers: a call before set-up that also passes a null pointer gives 38,
  // not 24.
  CheckOrThrow(isSetUp, ZorbelErrorCode_internalError, "ZorbelSetup must be called first");
  for (const void* pointer : required)
    CheckOrThrow(pointer != nullptr, ZorbelErrorCode_invalidParam, "Invalid Input Params");
}

ZorbelErrorCode ReportExportFailure(const ExportFrame& frame, ZorbelErrorCode current) {
  try {
    // Throws the exception in flight again so that the handlers below can sort it by type. Outside
    // a catch block this would end the process through std::terminate.
    throw;
  } catch (const ZorbelException& failure) {
    try {
      Report(kadrel::util::kLogError, "%s: %s (%@)", frame.exportName, ErrorCodeName(failure.Code()).c_str(),
             failure.Message());
    } catch (...) {
    }
    // A failed pointer check gives 24 here, or `current` (40 by default) for an export that
    // answers each failure with its start value.
    return frame.everyFailureGivesStartValue ? current : failure.Code();
  } catch (const kadrel::base::IZKException& failure) {
    if (frame.catchFoundation) {
      Report(kadrel::util::kLogError, "%s: %@", frame.exportName, failure.Message());
    } else {
      ReportCatchAll(frame);
    }
  } catch (...) {
    ReportCatchAll(frame);
  }
  return current;
}

}  // namespace quaxo::internal
