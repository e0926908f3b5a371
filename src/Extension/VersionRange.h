// The range value of IVersionRange.
#pragma once

#include "Extension/IVersionRange.h"

namespace quaxo::extension {

class VersionRange final : public IVersionRange {
 public:
  // Autoreleased; retains both bounds. A null lower bound throws ZKNullPtr; a null upper bound
  // makes the range open at the top.
  static VersionRange* New(IBound* lower, IBound* upper);

  IBound* GetLowerBound() const override { return m_lower; }
  IBound* GetUpperBound() const override { return m_upper; }
  bool Contains(const IVersion* version) const override;
  void Describe(kadrel::data::IZKStringAppender* out) const override;

 private:
  VersionRange(IBound* lower, IBound* upper);
  ~VersionRange() override;

  IBound* m_lower;
  IBound* m_upper;
};

}  // namespace quaxo::extension
