// The IZKNumber operations of the two integer classes. They live here because a class named
// Int (or Uint) cannot declare a member function of its own name: callers reach Int() and
// Uint() through IZKNumber.
#pragma once

#include <type_traits>

#include "kadrel/data/IZKNumber.h"
#include "kadrel/impl/NumberSupport.h"

namespace kadrel::impl {

template <class Value>
class IntegerNumber : public data::IZKNumber {
 public:
  int32_t Int() const override { return static_cast<int32_t>(static_cast<uint32_t>(m_value)); }
  uint32_t Uint() const override { return static_cast<uint32_t>(m_value); }
  int64_t Int64() const override { return static_cast<int64_t>(m_value); }
  uint64_t Uint64() const override { return static_cast<uint64_t>(m_value); }
  double Double() const override { return static_cast<double>(m_value); }
  bool IsSigned() const override { return std::is_signed_v<Value>; }
  bool IsUnsigned() const override { return !std::is_signed_v<Value>; }
  bool IsDouble() const override { return false; }
  bool Is64Bit() const override {
    if constexpr (std::is_signed_v<Value>)
      return m_value != static_cast<int32_t>(m_value);
    else
      return m_value > 4294967295u;
  }
  // The magnitude of the value taken as signed, low 32 bits (Int -1 and Uint 2^64 - 1 hash
  // alike); from 4294967295 up, the hash of the double of that magnitude, so that an integer
  // and the double it equals hash alike.
  uint32_t Hash() const override { return IntegerHash(static_cast<int64_t>(m_value)); }

 protected:
  explicit IntegerNumber(Value value) : m_value(value) {}

  Value m_value;
};

}  // namespace kadrel::impl
