// The verified downcast of an object to an interface: null stays null, an object of another
// type throws ZKBadCast "Cannot cast <%&> to <%@>".
#pragma once

#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"

namespace kadrel::base {

template <class Target, class Source>
Target* CheckedCast(Source* object) {
  if (object == nullptr) return nullptr;
  auto* target = dynamic_cast<Target*>(object);
  if (target == nullptr) ThrowBadCast(typeid(Target), object);
  return target;
}

}  // namespace kadrel::base
