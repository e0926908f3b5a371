// A signed 64-bit number. -1 to 9 are pre-built immortal objects; the factories return them.
#pragma once

#include "kadrel/impl/IntegerNumber.h"

namespace kadrel::data {

class Int final : public impl::IntegerNumber<int64_t> {
 public:
  // Autoreleased (or the pre-built object for -1 to 9).
  static Int* FromInt32(int32_t value);
  static Int* FromInt64(int64_t value);

  // "%lld"
  void Describe(IZKStringAppender* out) const override;

  explicit Int(int64_t value) : IntegerNumber(value) {}
};

}  // namespace kadrel::data
