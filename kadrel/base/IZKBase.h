// Root of every polymorphic type of the foundation, counted or not (objects, exceptions,
// per-thread entries). The formatter's "%&" reads the dynamic class through it.
#pragma once

namespace kadrel {

class IZKBase {
 public:
  // May throw: an exception that escapes a destructor run by Release must reach the fatal path.
  virtual ~IZKBase() noexcept(false) {}
};

}  // namespace kadrel
