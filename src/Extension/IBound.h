// One end of a version range: a version and whether the range includes it. Immutable.
#pragma once

#include "kadrel/base/IZKType.h"

namespace quaxo::extension {

class IVersion;

class IBound : public kadrel::IZKType {
 public:
  virtual IVersion* GetVersion() const = 0;
  virtual bool IsInclusive() const = 0;
};

}  // namespace quaxo::extension
