/*
 * Builds the family 7 reader, which adds HideOnClose and host lists of an extension's own, and
 * returns it autoreleased.
 */
#include "Extension/ExtensionManifest7_0.h"

namespace quaxo::extension {

ExtensionManifest7_0* ExtensionManifest7_0::New(services::core::IServiceContext* context,
                                                const kadrel::data::IZKString* path, xml::IXPathEvaluator* document) {
  return AutoRelease(new ExtensionManifest7_0(context, path, document));
}

}  // namespace quaxo::extension
