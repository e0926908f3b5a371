// The version value of IVersion.
#pragma once

#include "Extension/IVersion.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::extension {

class Version final : public IVersion {
 public:
  // Autoreleased. Each number is checked in turn, major first: a negative one throws
  // ZKIllegalArgument "A version part may not be negative: %d", one above 999999999 "A version
  // part may only have up to 9 digits (0 - 999999999): %d". The special text is copied.
  static Version* New(int32_t major, int32_t minor, int32_t micro, const kadrel::data::IZKString* special);

  int32_t GetMajor() const override { return m_major; }
  int32_t GetMinor() const override { return m_minor; }
  int32_t GetMicro() const override { return m_micro; }
  const kadrel::data::IZKString* GetSpecial() const override { return m_special.Get(); }
  bool IsEqualTo(const IVersion* other) const override;
  bool IsGreaterThan(const IVersion* other) const override;
  bool IsLessThan(const IVersion* other) const override;
  void Describe(kadrel::data::IZKStringAppender* out) const override;

  static constexpr int32_t kLargestPart = 999999999;

 private:
  Version(int32_t major, int32_t minor, int32_t micro, const kadrel::data::IZKString* special);
  ~Version() override;

  int32_t m_major;
  int32_t m_minor;
  int32_t m_micro;
  kadrel::ZKRef<const kadrel::data::IZKString> m_special;
};

// Negative, zero or positive as `a` orders before, with or after `b`; null throws ZKNullPtr.
int CompareVersions(const IVersion* a, const IVersion* b);

}  // namespace quaxo::extension
