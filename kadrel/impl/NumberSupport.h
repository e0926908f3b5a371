// Conversions and hashes shared by the number classes and dates.
//
// Doubles convert to integers as the x86 truncating conversion does: NaN and values out of
// range give the lowest value of the target type (never undefined behaviour).
#pragma once

#include <cmath>
#include <cstdint>

namespace kadrel::impl {

inline int64_t TruncateToInt64(double value) {
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

inline int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Values from 2^63 up convert exactly; beyond 2^64, negative values below the int64 range
// and NaN give 2^63, as the x86 conversion does.
inline uint64_t ConvertToUint64(double value) {
  if (value >= 9223372036854775808.0 && value < 18446744073709551616.0) {
    return static_cast<uint64_t>(value - 9223372036854775808.0) + (uint64_t{1} << 63);
  }
  return static_cast<uint64_t>(TruncateToInt64(value));
}

// The hash of a double: its integral part modulo 4294967295 plus its fraction scaled by
// 4294967295, low 32 bits; NaN and infinities hash to 0.
inline uint32_t DoubleHash(double value) {
  if (!std::isfinite(value)) return 0;
  const double magnitude = std::fabs(value);
  const double whole = std::floor(magnitude);
  const auto integral = static_cast<int64_t>(std::fmod(whole, 4294967295.0));
  const auto fraction = static_cast<int64_t>((magnitude - whole) * 4294967295.0);
  return static_cast<uint32_t>(static_cast<uint64_t>(integral + fraction));
}

// The hash of an integer, given as its signed 64-bit view: its magnitude's low 32 bits, so -5
// hashes as 5. From a magnitude of 4294967295 up, an integer equals the double of the same
// value but the two formulas part; there the double's hash of the integer's value is taken,
// so that equal objects hash alike.
inline uint32_t IntegerHash(int64_t value) {
  // The magnitude of INT64_MIN is 2^63, computed without signed overflow.
  const uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  if (magnitude < 4294967295u) return static_cast<uint32_t>(magnitude);
  return DoubleHash(static_cast<double>(magnitude));
}

}  // namespace kadrel::impl
