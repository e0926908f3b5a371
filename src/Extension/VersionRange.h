// The range value of IVersionRange.
#pragma once

#include "Extension/IVersionRange.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::extension {

class VersionRange final : public IVersionRange {
 public:
  // Autoreleased; retains both bounds. A null lower bound throws ZKNullPtr; a null upper bound
  // makes the range open at the top.
  static VersionRange* New(IBound* lower, IBound* upper);

  IBound* GetLowerBound() const override { return m_lower.Get(); }
  IBound* GetUpperBound() const override { return m_upper.Get(); }
  bool Contains(const IVersion* version) const override;
  void Describe(kadrel::data::IZKStringAppender* out) const override;

 private:
  VersionRange(IBound* lower, IBound* upper);
  ~VersionRange() override;

  kadrel::ZKRef<IBound> m_lower;
  kadrel::ZKRef<IBound> m_upper;
};

}  // namespace quaxo::extension
