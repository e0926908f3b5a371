// The reader of 3.0 manifests.
#pragma once

#include "Extension/ExtensionManifestReader.h"

namespace quaxo::extension {

class ExtensionManifest3_0 final : public ExtensionManifestOf<IExtensionManifest3_0> {
 public:
  // Reads the whole manifest; autoreleased. Raises what the reading raises.
  static ExtensionManifest3_0* New(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                                   xml::IXPathEvaluator* document);

 private:
  ExtensionManifest3_0(services::core::IServiceContext* context, const kadrel::data::IZKString* path,
                       xml::IXPathEvaluator* document)
      : ExtensionManifestOf(3, context, path, document) {}
  ~ExtensionManifest3_0() override = default;
};

}  // namespace quaxo::extension
