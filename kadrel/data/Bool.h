// The two immortal booleans, created on first use from any thread. They compare and hash by
// identity (there is one object per value).
#pragma once

#include "kadrel/data/IZKBool.h"

namespace kadrel::data {

class Bool final : public IZKBool {
 public:
  static Bool* True();
  static Bool* False();
  // True when the low byte of `value` is not 0.
  static Bool* FromBool(int value);

  bool Value() const override { return m_value; }
  // "true" or "false".
  void Describe(IZKStringAppender* out) const override;

  explicit Bool(bool value) : m_value(value) {}

 private:
  bool m_value;
};

}  // namespace kadrel::data
