// The immutable date. Equal to another date with numerically equal seconds (NaN never);
// hashes as its seconds truncated, low 32 bits; describes itself as local time in the
// runtime library's ctime form ("Wed Jun 30 21:49:08 1993", no line end).
#pragma once

#include "kadrel/util/IZKDate.h"

namespace kadrel::util {

class Date final : public IZKDate {
 public:
  static Date* FromSeconds(double seconds);

  double Seconds() const override { return m_seconds; }
  int64_t Milliseconds() const override;
  // True when this date is later than `other`; null throws ZKNullPtr.
  bool Compare(const IZKDate* other) const;

  bool Equals(const IZKType* other) const override;
  uint32_t Hash() const override;
  void Describe(data::IZKStringAppender* out) const override;

 private:
  explicit Date(double seconds) : m_seconds(seconds) {}

  double m_seconds;
};

}  // namespace kadrel::util
