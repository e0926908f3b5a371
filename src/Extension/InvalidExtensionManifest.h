// A manifest that could not be read: no bundle id or version, no extensions, never valid.
#pragma once

#include "Extension/IExtensionManifest.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::extension {

class IInvalidExtensionManifest : public IExtensionManifest {};

class InvalidExtensionManifest final : public IInvalidExtensionManifest {
 public:
  // Autoreleased; the date is the file's last-write time, or 0 when the file does not exist
  // or cannot be asked. Never throws for a non-null path.
  static InvalidExtensionManifest* New(const kadrel::data::IZKString* path);

  const kadrel::data::IZKString* GetExtensionBundleId() const override { return nullptr; }
  IVersion* GetExtensionBundleVersion() const override { return nullptr; }
  kadrel::data::IZKList* GetExtensions() const override { return m_extensions.Get(); }
  bool IsValid() const override { return false; }
  const kadrel::data::IZKString* GetExtensionManifestPath() const override { return m_path.Get(); }
  kadrel::util::Date* GetModDate() const override { return m_date.Get(); }

 private:
  InvalidExtensionManifest(const kadrel::data::IZKString* path, kadrel::util::Date* date,
                           kadrel::data::IZKList* extensions);
  ~InvalidExtensionManifest() override;

  kadrel::ZKRef<const kadrel::data::IZKString> m_path;
  kadrel::ZKRef<kadrel::util::Date> m_date;
  kadrel::ZKRef<kadrel::data::IZKList> m_extensions;
};

}  // namespace quaxo::extension
