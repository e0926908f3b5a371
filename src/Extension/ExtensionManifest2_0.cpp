/*
 * Builds the family 2 reader, which takes SwfPath as the main path and knows three icon kinds, and
 * returns it autoreleased.
 */
#include "Extension/ExtensionManifest2_0.h"

namespace quaxo::extension {

ExtensionManifest2_0* ExtensionManifest2_0::New(services::core::IServiceContext* context,
                                                const kadrel::data::IZKString* path, xml::IXPathEvaluator* document) {
  return AutoRelease(new ExtensionManifest2_0(context, path, document));
}

}  // namespace quaxo::extension
