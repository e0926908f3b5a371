// The fatal path: each function logs at FATAL on the default log and ends the process. Used
// where an exception must not escape (releasing or autoreleasing an object, the literal cache,
// monitor operations, thread end).
#pragma once

#include <exception>

namespace kadrel::base {

class ZKException;

// "Fatal error in %s\n - %s"
[[noreturn]] void FatalError(const char* place, const char* text);
// "Fatal error in %s\n%&: %@\nTrace: %@" (or without the trace when there is none)
[[noreturn]] void FatalException(const char* place, const ZKException& exception);
// "Fatal error in %s\n%& - %s"
[[noreturn]] void FatalStdException(const char* place, const std::exception& exception);
// "Fatal error in %s"
[[noreturn]] void FatalUnknown(const char* place);

// Runs `step`; any exception it lets out goes to the fatal function that matches its type.
template <class Step>
void RunOrDie(const char* place, Step&& step);

}  // namespace kadrel::base

#include "kadrel/base/ZKException.h"

namespace kadrel::base {

template <class Step>
void RunOrDie(const char* place, Step&& step) {
  try {
    step();
  } catch (const ZKException& exception) {
    FatalException(place, exception);
  } catch (const std::exception& exception) {
    FatalStdException(place, exception);
  } catch (...) {
    FatalUnknown(place);
  }
}

}  // namespace kadrel::base
