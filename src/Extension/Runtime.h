// One required runtime of a manifest.
#pragma once

#include "Extension/IExtension.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::extension {

class Runtime final : public IExtension::IRuntime {
 public:
  // Autoreleased; copies the name (may be null) and retains the range (may be null).
  static Runtime* New(const kadrel::data::IZKString* name, IVersionRange* range);

  const kadrel::data::IZKString* GetName() const override { return m_name.Get(); }
  IVersionRange* GetVersionRange() const override { return m_range.Get(); }

 private:
  Runtime(const kadrel::data::IZKString* name, IVersionRange* range);
  ~Runtime() override;

  kadrel::ZKRef<const kadrel::data::IZKString> m_name;
  kadrel::ZKRef<IVersionRange> m_range;
};

}  // namespace quaxo::extension
