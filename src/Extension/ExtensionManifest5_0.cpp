/*
 * Builds the family 5 reader, which adds engine parameters and accepts Custom unless the main path
 * is a .swf, returned autoreleased.
 */
#include "Extension/ExtensionManifest5_0.h"

namespace quaxo::extension {

ExtensionManifest5_0* ExtensionManifest5_0::New(services::core::IServiceContext* context,
                                                const kadrel::data::IZKString* path, xml::IXPathEvaluator* document) {
  return AutoRelease(new ExtensionManifest5_0(context, path, document));
}

}  // namespace quaxo::extension
