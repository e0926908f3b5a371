// A boolean value: exactly two immortal objects exist (kadrel::data::Bool).
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::data {

class IZKBool : public IZKType {
 public:
  virtual bool Value() const = 0;
};

}  // namespace kadrel::data
