// The bound value of IBound.
#pragma once

#include "Extension/IBound.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::extension {

class Bound final : public IBound {
 public:
  // Autoreleased; retains the version. A null version throws ZKNullPtr.
  static Bound* New(IVersion* version, bool inclusive);

  IVersion* GetVersion() const override { return m_version.Get(); }
  bool IsInclusive() const override { return m_inclusive; }

 private:
  Bound(IVersion* version, bool inclusive);
  ~Bound() override;

  kadrel::ZKRef<IVersion> m_version;
  bool m_inclusive;
};

}  // namespace quaxo::extension
