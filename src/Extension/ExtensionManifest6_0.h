// The reader of 6.0 manifests.
#pragma once

#include "Extension/ExtensionManifestReader.h"

namespace quaxo::extension {

class ExtensionManifest6_0 final : public ExtensionManifestOf<IExtensionManifest6_0> {
 public:
  // Reads the whole manifest; autoreleased. Raises what the reading raises.
  static ExtensionManifest6_0* New(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                                   xml::IXPathEvaluator* document);

 private:
  ExtensionManifest6_0(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                       xml::IXPathEvaluator* document)
      : ExtensionManifestOf(6, context, path, document) {}
  ~ExtensionManifest6_0() override = default;
};

}  // namespace quaxo::extension
