// The interface of every exception of the system. Exceptions are values, copied when thrown,
// and not reference counted; they are thread-local like any value.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKBase.h"

namespace kadrel::data {
class IZKString;
}
namespace kadrel::util {
class IZKStackTrace;
}

namespace kadrel::base {

class IZKException : public IZKBase {
 public:
  // The message, or null.
  virtual const data::IZKString* Message() const = 0;
  // The back trace recorded when the exception was made, or null.
  virtual const util::IZKStackTrace* Trace() const = 0;
  // Writes "%&: %@\nTrace: %@" (class, message, trace) to the default log at `level`.
  virtual void Log(int32_t level) const = 0;
};

}  // namespace kadrel::base
