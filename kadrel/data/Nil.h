// The immortal null value, created on first use from any thread; compares by identity.
#pragma once

#include "kadrel/data/IZKNull.h"

namespace kadrel::data {

class Nil final : public IZKNull {
 public:
  static Nil* Instance();

  // "null".
  void Describe(IZKStringAppender* out) const override;
};

}  // namespace kadrel::data
