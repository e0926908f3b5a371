// The base of every service. The locator calls Activate once, right after registration, with
// the service's own context (through which it finds its peers by key), and Deactivate once at
// teardown, from the last registered service to the first. Both run on the set-up thread.
// A service that keeps its context or a peer retains it in Activate and releases it in
// Deactivate. Deactivate may throw only foundation exceptions.
#pragma once

#include "kadrel/base/IZKType.h"

namespace quaxo::services::core {

class IServiceContext;

class IService : public kadrel::IZKType {
 public:
  virtual void Activate(IServiceContext* context) = 0;
  // The services of this system ignore the context here.
  virtual void Deactivate(IServiceContext* context) = 0;
};

}  // namespace quaxo::services::core
