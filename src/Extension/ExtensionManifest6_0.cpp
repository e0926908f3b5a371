/*
 * Builds the family 6 reader, which adds sizes in screen percentages and the types Embedded and
 * Dashboard, and returns it autoreleased.
 */
#include "Extension/ExtensionManifest6_0.h"

namespace quaxo::extension {

ExtensionManifest6_0* ExtensionManifest6_0::New(services::core::IServiceContext* context,
                                                const kadrel::data::IZKString* path, xml::IXPathEvaluator* document) {
  return AutoRelease(new ExtensionManifest6_0(context, path, document));
}

}  // namespace quaxo::extension
