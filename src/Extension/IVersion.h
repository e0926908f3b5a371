// A version: three numbers from 0 to 999999999 and an optional special text. Immutable, so any
// thread may share it. Describe gives "%d.%d.%d", or "%d.%d.%d.%@" with the special text.
//
// Order: major, minor, micro as integers, then the special texts' UTF-8 bytes (a missing text
// counts as empty; on equal bytes the shorter text orders first). Equals and Hash stay identity:
// value equality is IsEqualTo.
#pragma once

#include <cstdint>

#include "kadrel/base/IZKType.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::extension {

class IVersion : public kadrel::IZKType {
 public:
  virtual int32_t GetMajor() const = 0;
  virtual int32_t GetMinor() const = 0;
  virtual int32_t GetMicro() const = 0;
  // Null when the version has none.
  virtual const kadrel::data::IZKString* GetSpecial() const = 0;
  // Neither orders after the other. A null other version throws ZKNullPtr (as do the two below).
  virtual bool IsEqualTo(const IVersion* other) const = 0;
  virtual bool IsGreaterThan(const IVersion* other) const = 0;
  virtual bool IsLessThan(const IVersion* other) const = 0;
};

}  // namespace quaxo::extension
