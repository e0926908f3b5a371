// A point in time as seconds since 1970-01-01 00:00 UTC. Immutable.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::util {

class IZKDate : public IZKType {
 public:
  virtual double Seconds() const = 0;
  // Seconds times 1000, rounded half away from zero.
  virtual int64_t Milliseconds() const = 0;
};

}  // namespace kadrel::util
