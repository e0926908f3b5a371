// The IZKNumber operations of kadrel::data::Double. They live here because a class named
// Double cannot declare a member function of its own name: callers reach Double() through
// IZKNumber.
#pragma once

#include "kadrel/data/IZKNumber.h"
#include "kadrel/impl/NumberSupport.h"

namespace kadrel::impl {

class FloatingNumber : public data::IZKNumber {
 public:
  // Truncated towards zero; out of range (and NaN) gives INT32_MIN.
  int32_t Int() const override { return TruncateToInt32(m_value); }
  // Truncated to int64, low 32 bits.
  uint32_t Uint() const override { return static_cast<uint32_t>(TruncateToInt64(m_value)); }
  int64_t Int64() const override { return TruncateToInt64(m_value); }
  uint64_t Uint64() const override { return ConvertToUint64(m_value); }
  double Double() const override { return m_value; }
  bool IsSigned() const override { return false; }
  bool IsUnsigned() const override { return false; }
  bool IsDouble() const override { return true; }
  bool Is64Bit() const override { return true; }
  uint32_t Hash() const override { return DoubleHash(m_value); }

 protected:
  explicit FloatingNumber(double value) : m_value(value) {}

  double m_value;
};

}  // namespace kadrel::impl
