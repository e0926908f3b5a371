#include "Extension/ExtensionManifestFactory.h"

#include <string>

#include "Utility/BoundedFileChannel.h"
#include "Extension/ExtensionManifest2_0.h"
#include "Extension/ExtensionManifest3_0.h"
#include "Extension/ExtensionManifest4_0.h"
#include "Extension/ExtensionManifest5_0.h"
#include "Extension/ExtensionManifest6_0.h"
#include "Extension/ExtensionManifest7_0.h"
#include "Extension/InvalidExtensionManifest.h"
#include "Internal/Report.h"
#include "XML/IXPathNode.h"
#include "XML/IXPathResult.h"
#include "XML/XPathEvaluator.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/Files.h"
#include "kadrel/util/IZKLog.h"

namespace quaxo::extension {

namespace {

using kadrel::data::IZKString;

IExtensionManifest* CreateReader(services::core::IServiceContext* context, const IZKString* path,
                                 xml::IXPathEvaluator* document) {
  xml::IXPathNode* versionNode = document->Evaluate(KADREL_LITERAL("/ExtensionManifest/@Version"))->GetFirstNode();
  const IZKString* version = versionNode->IsValid() ? versionNode->GetStringValue() : nullptr;
  if (version == nullptr) version = kadrel::data::EmptyString();
  auto is = [version](const IZKString* text) { return version->Equals(text); };
  if (is(KADREL_LITERAL("2.0"))) return ExtensionManifest2_0::New(context, path, document);
  if (is(KADREL_LITERAL("3.0"))) return ExtensionManifest3_0::New(context, path, document);
  if (is(KADREL_LITERAL("4.0"))) return ExtensionManifest4_0::New(context, path, document);
  if (is(KADREL_LITERAL("5.0"))) return ExtensionManifest5_0::New(context, path, document);
  if (is(KADREL_LITERAL("6.0"))) return ExtensionManifest6_0::New(context, path, document);
  if (is(KADREL_LITERAL("7.0")) || is(KADREL_LITERAL("8.0")) || is(KADREL_LITERAL("9.0")) ||
      is(KADREL_LITERAL("10.0")) || is(KADREL_LITERAL("11.0")))
    return ExtensionManifest7_0::New(context, path, document);
  kadrel::base::ThrowIllegalArgument("Unsupported Manifest version '%@' in '%@'", version, path);
}

}  // namespace

IExtensionManifest* CreateExtensionManifest(services::core::IServiceContext* context, const IZKString* path,
                                            const char* text) {
  try {
    xml::IXPathEvaluator* document = xml::XPathEvaluator::New(text);
    if (!document->IsValid()) return InvalidExtensionManifest::New(path);
    return CreateReader(context, path, document);
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    internal::Report(kadrel::util::kLogError, "An illegal argument occurred while creating the ExtensionManifest: %@",
                     error.Message());
  } catch (...) {
    internal::Report(kadrel::util::kLogError, "An unknown error occurred while creating the ExtensionManifest");
  }
  return InvalidExtensionManifest::New(path);
}

IExtensionManifest* CreateExtensionManifestFromFile(services::core::IServiceContext* context, const IZKString* path) {
  try {
    if (path == nullptr) kadrel::base::ThrowNullPtr();
    if (!kadrel::io::FileExists(path)) return InvalidExtensionManifest::New(path);
    // Only a regular file of bounded size: a FIFO or device planted as the manifest must not
    // block or flood the host's thread.
    const std::string bytes = ReadBoundedFile(path, kMaxManifestBytes);
    return CreateExtensionManifest(context, path, bytes.c_str());
  } catch (const kadrel::base::ZKException& error) {
    internal::Report(kadrel::util::kLogError, "An error occurred while trying to access the extensions manifest '%@': %@",
                     path, error.Message());
  } catch (...) {
    internal::Report(kadrel::util::kLogError,
                     "An error occurred while trying to access the extensions manifest at %@: General error", path);
  }
  return InvalidExtensionManifest::New(path);
}

}  // namespace quaxo::extension
