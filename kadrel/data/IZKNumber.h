// A number value: Int (signed 64-bit), Uint (unsigned 64-bit) and Double. Numbers of
// every class compare by one rule, so Int 5 equals Uint 5 and a map keyed by one finds the other.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {

class IZKNumber : public IZKType {
 public:
  virtual int32_t Int() const = 0;
  virtual uint32_t Uint() const = 0;
  virtual int64_t Int64() const = 0;
  virtual uint64_t Uint64() const = 0;
  virtual double Double() const = 0;
  virtual bool IsSigned() const = 0;
  virtual bool IsUnsigned() const = 0;
  virtual bool IsDouble() const = 0;
  virtual bool Is64Bit() const = 0;

  // Doubles compare as doubles (NaN equals NaN), else signed values as int64, else unsigned
  // values as uint64.
  bool Equals(const IZKType* other) const override;
};

}  // namespace kadrel::data
