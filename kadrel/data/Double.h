// A double-precision number. Zero is never stored as a Double: FromDouble gives the immortal
// Int 0 for 0.0 and -0.0. Compares with the other numbers by value (Int 5 equals Double 5.0);
// integral doubles hash like the integer of the same value.
#pragma once

#include "kadrel/impl/FloatingNumber.h"

namespace kadrel::data {

class Double final : public impl::FloatingNumber {
 public:
  // Autoreleased, or Int 0 for a zero value; NaN and infinities give a Double.
  static IZKNumber* FromDouble(double value);
  // The owned form of FromDouble (Int 0, immortal, for a zero value).
  static IZKNumber* Create(double value);

  // "%f" by the formatter (six decimals).
  void Describe(IZKStringAppender* out) const override;

 private:
  explicit Double(double value) : FloatingNumber(value) {}
};

}  // namespace kadrel::data
