// Something that the registry hands every extension to, one at a time, through the extension's
// Accept. Called synchronously on the host thread.
#pragma once

#include "kadrel/base/IZKType.h"

namespace quaxo::extension {

class IExtension;

class IExtensionRegistryVisitor : public kadrel::IZKType {
 public:
  // The extension is not retained for the visitor. The result is what the extension's Accept
  // returns.
  virtual bool Visit(IExtension* extension) = 0;
};

}  // namespace quaxo::extension
