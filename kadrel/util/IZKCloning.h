// Objects that can give an immutable copy of themselves.
#pragma once

#include "kadrel/base/IZKType.h"

namespace kadrel::util {

class IZKCloning : public IZKType {
 public:
  // An immutable copy owned by the caller (count already taken). Immutable objects retain and
  // return themselves.
  virtual IZKCloning* Clone() const = 0;
};

}  // namespace kadrel::util
