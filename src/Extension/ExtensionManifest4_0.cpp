/*
 * Builds the family 4 reader, which takes MainPath instead of SwfPath and refuses Tooltip and
 * Custom, and returns it autoreleased.
 */
#include "Extension/ExtensionManifest4_0.h"

namespace quaxo::extension {

ExtensionManifest4_0* ExtensionManifest4_0::New(services::core::IServiceContext* context,
                                                const kadrel::data::IZKString* path, xml::IXPathEvaluator* document) {
  return AutoRelease(new ExtensionManifest4_0(context, path, document));
}

}  // namespace quaxo::extension
