// A taken or unknown extension id in the registry.
#pragma once

#include "kadrel/base/ZKException.h"

namespace quaxo::extension {

class ExtensionRegistryException : public kadrel::base::ZKException {
 public:
  using kadrel::base::ZKException::ZKException;
};

}  // namespace quaxo::extension
