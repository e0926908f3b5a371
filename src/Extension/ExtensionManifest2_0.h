// The reader of 2.0 manifests.
#pragma once

#include "Extension/ExtensionManifestReader.h"

namespace quaxo::extension {

class ExtensionManifest2_0 final : public ExtensionManifestOf<IExtensionManifest2_0> {
 public:
  // Reads the whole manifest; autoreleased. Raises what the reading raises.
  static ExtensionManifest2_0* New(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                                   xml::IXPathEvaluator* document);

 private:
  ExtensionManifest2_0(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                       xml::IXPathEvaluator* document)
      : ExtensionManifestOf(2, context, path, document) {}
  ~ExtensionManifest2_0() override = default;
};

}  // namespace quaxo::extension
