#include "kadrel/base/Fatal.h"

#include <cstdlib>
#include <typeinfo>

#include "kadrel/data/IZKString.h"
#include "kadrel/util/Format.h"
#include "kadrel/util/IZKStackTrace.h"
#include "kadrel/util/Log.h"

namespace kadrel::base {
namespace {

// A fatal error while reporting a fatal error ends the process without a second report.
thread_local bool t_reporting = false;

template <class Report>
[[noreturn]] void ReportAndEnd(Report&& report) {
  if (!t_reporting) {
    t_reporting = true;
    try {
      report();
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

void FatalError(const char* place, const char* text) {
  ReportAndEnd([&] { util::LogAt(util::kLogFatal, "Fatal error in %s\n - %s", place, text); });
}

void FatalException(const char* place, const ZKException& exception) {
  ReportAndEnd([&] {
    const IZKBase* self = &exception;
    const util::IZKStackTrace* trace = exception.Trace();
    if (trace != nullptr)
      util::LogAt(util::kLogFatal, "Fatal error in %s\n%&: %@\nTrace: %@", place, self, exception.Message(),
                  static_cast<const IZKType*>(trace));
    else
      util::LogAt(util::kLogFatal, "Fatal error in %s\n%&: %@", place, self, exception.Message());
  });
}

void FatalStdException(const char* place, const std::exception& exception) {
  ReportAndEnd([&] {
    // A standard exception is no IZKBase, so its class name comes from its own type information.
    const data::IZKString* name = util::ClassName(typeid(exception));
    util::LogAt(util::kLogFatal, "Fatal error in %s\n%@ - %s", place, static_cast<const IZKType*>(name),
                exception.what());
  });
}

void FatalUnknown(const char* place) {
  ReportAndEnd([&] { util::LogAt(util::kLogFatal, "Fatal error in %s", place); });
}

}  // namespace kadrel::base
