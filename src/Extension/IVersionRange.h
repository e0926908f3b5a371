// A range of versions: a lower bound that is always present and an upper bound that may be
// missing (that version or any later one). Immutable. Describe gives "[1.0.0,2.0.0)", or the
// lower version's text alone when there is no upper bound.
#pragma once

#include "kadrel/base/IZKType.h"

namespace quaxo::extension {

class IBound;
class IVersion;

class IVersionRange : public kadrel::IZKType {
 public:
  virtual IBound* GetLowerBound() const = 0;
  // Null when the range is open at the top.
  virtual IBound* GetUpperBound() const = 0;
  // A null version throws ZKNullPtr.
  virtual bool Contains(const IVersion* version) const = 0;
};

}  // namespace quaxo::extension
