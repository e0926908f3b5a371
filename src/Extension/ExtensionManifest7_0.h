// The reader of 7.0 manifests. It serves the manifest versions 7.0 to 11.0.
#pragma once

#include "Extension/ExtensionManifestReader.h"

namespace quaxo::extension {

class ExtensionManifest7_0 final : public ExtensionManifestOf<IExtensionManifest7_0> {
 public:
  // Reads the whole manifest; autoreleased. Raises what the reading raises.
  static ExtensionManifest7_0* New(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                                   xml::IXPathEvaluator* document);

 private:
  ExtensionManifest7_0(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                       xml::IXPathEvaluator* document)
      : ExtensionManifestOf(7, context, path, document) {}
  ~ExtensionManifest7_0() override = default;
};

}  // namespace quaxo::extension
