// The reader of 5.0 manifests.
#pragma once

#include "Extension/ExtensionManifestReader.h"

namespace quaxo::extension {

class ExtensionManifest5_0 final : public ExtensionManifestOf<IExtensionManifest5_0> {
 public:
  // Reads the whole manifest; autoreleased. Raises what the reading raises.
  static ExtensionManifest5_0* New(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                                   xml::IXPathEvaluator* document);

 private:
  ExtensionManifest5_0(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                       xml::IXPathEvaluator* document)
      : ExtensionManifestOf(5, context, path, document) {}
  ~ExtensionManifest5_0() override = default;
};

}  // namespace quaxo::extension
