// An unsigned 64-bit number. 0 to 9 are pre-built immortal objects; the factories return them.
#pragma once

#include "kadrel/impl/IntegerNumber.h"

namespace kadrel::data {

class Uint final : public impl::IntegerNumber<uint64_t> {
 public:
  // Autoreleased (or the pre-built object for 0 to 9).
  static Uint* FromUint32(uint32_t value);
  static Uint* FromUint64(uint64_t value);

  // "%llu"
  void Describe(IZKStringAppender* out) const override;

  explicit Uint(uint64_t value) : IntegerNumber(value) {}
};

}  // namespace kadrel::data
