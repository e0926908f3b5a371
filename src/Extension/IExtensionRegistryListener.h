// Told of extensions added to or removed from the registry after its scan. Called
// synchronously on the host thread.
#pragma once

#include "kadrel/base/IZKType.h"

namespace quaxo::extension {

class IExtension;

class IExtensionRegistryListener : public kadrel::IZKType {
 public:
  virtual void ExtensionAdded(IExtension* extension) = 0;
  virtual void ExtensionRemoved(IExtension* extension) = 0;
};

}  // namespace quaxo::extension
