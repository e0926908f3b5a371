#include "Internal/ParseDecimalInt32.h"

#include <climits>
#include <cstdlib>

namespace quaxo::internal {

int32_t ParseDecimalInt32(const std::string& text) {
  // strtoll itself saturates at the 64-bit limits, which lie beyond the 32-bit ones.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t LeadingDigitsValue(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

}  // namespace quaxo::internal
