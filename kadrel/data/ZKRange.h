// A location and a length in UTF-16 units or list positions; a failed search gives {-1, 0}.
#pragma once

#include <cstdint>

namespace kadrel::data {

struct ZKRange {
  int64_t location;
  int64_t length;

  int64_t End() const { return location + length; }
  bool operator==(const ZKRange& other) const = default;
};

inline constexpr ZKRange kNotFound{-1, 0};

}  // namespace kadrel::data
