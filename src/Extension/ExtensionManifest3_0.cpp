/*
 * Builds the family 3 reader, which still takes SwfPath but adds the two dark icon kinds, and
 * returns it autoreleased.
 */
#include "Extension/ExtensionManifest3_0.h"

namespace quaxo::extension {

ExtensionManifest3_0* ExtensionManifest3_0::New(services::core::IServiceContext* context,
                                                const kadrel::data::IZKString* path, xml::IXPathEvaluator* document) {
  return AutoRelease(new ExtensionManifest3_0(context, path, document));
}

}  // namespace quaxo::extension
