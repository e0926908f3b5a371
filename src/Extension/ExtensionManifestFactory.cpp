/*
 * Turns a manifest file or text into a manifest object, and a failure on the way into an
 * InvalidExtensionManifest of the path. ReadManifestFile loads a file into a per-thread buffer and
 * hands the text to CreateExtensionManifest, which parses it and lets CreateReader choose the
 * reader. The readers do their whole reading in the constructor, so what they raise is caught
 * here. Attributes the caller has already queried stay in a thread-local during the reading, where
 * ManifestModificationDate finds them.
 */
#include "Extension/ExtensionManifestFactory.h"

#include <string>

#include "Extension/ExtensionManifest2_0.h"
#include "Extension/ExtensionManifest3_0.h"
#include "Extension/ExtensionManifest4_0.h"
#include "Extension/ExtensionManifest5_0.h"
#include "Extension/ExtensionManifest6_0.h"
#include "Extension/ExtensionManifest7_0.h"
#include "Extension/InvalidExtensionManifest.h"
#include "Internal/Report.h"
#include "Utility/BoundedFileChannel.h"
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

// 65536 bytes. A manifest may be up to 1 MiB, and without this bound one such file would pin that
// much memory in each thread that ever read one.
constexpr size_t kKeptReadBuffer = 64 * 1024;

IExtensionManifest* CreateReader(services::core::IServiceContext* context, const IZKString* path,
                                 xml::IXPathEvaluator* document) {
  // A query that matches nothing still gives a node, one whose IsValid is false, so that is the
  // test for a missing attribute.
  xml::IXPathNode* versionNode = document->Evaluate(KADREL_LITERAL("/ExtensionManifest/@Version"))->GetFirstNode();
  const IZKString* version = versionNode->IsValid() ? versionNode->GetStringValue() : nullptr;
  // The comparisons below call a method on the version, so a missing attribute must become a real
  // string first.
  if (version == nullptr) version = kadrel::data::EmptyString();
  auto is = [version](const IZKString* text) { return version->Equals(text); };
  if (is(KADREL_LITERAL("2.0"))) return ExtensionManifest2_0::New(context, path, document);
  if (is(KADREL_LITERAL("3.0"))) return ExtensionManifest3_0::New(context, path, document);
  if (is(KADREL_LITERAL("4.0"))) return ExtensionManifest4_0::New(context, path, document);
  if (is(KADREL_LITERAL("5.0"))) return ExtensionManifest5_0::New(context, path, document);
  if (is(KADREL_LITERAL("6.0"))) return ExtensionManifest6_0::New(context, path, document);
  // The whole text must match: "7" or "7.00" picks no reader.
  if (is(KADREL_LITERAL("7.0")) || is(KADREL_LITERAL("8.0")) || is(KADREL_LITERAL("9.0")) ||
      is(KADREL_LITERAL("10.0")) || is(KADREL_LITERAL("11.0")))
    return ExtensionManifest7_0::New(context, path, document);
  // Caught in CreateExtensionManifest, which reports it and returns the invalid manifest, so the
  // version and path reach the log.
  kadrel::base::ThrowIllegalArgument("Unsupported Manifest version '%@' in '%@'", version, path);
}

}  // namespace

IExtensionManifest* CreateExtensionManifest(services::core::IServiceContext* context, const IZKString* path,
                                            const char* text) {
  try {
    xml::IXPathEvaluator* document = xml::XPathEvaluator::New(text, path);
    // Text that does not parse is an ordinary result and not an exception, so it is tested before
    // a query is made on the document.
    if (!document->IsValid()) return InvalidExtensionManifest::New(path);
    return CreateReader(context, path, document);
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    internal::Report(kadrel::util::kLogError, "An illegal argument occurred while creating the ExtensionManifest: %@",
                     error.Message());
  } catch (const kadrel::base::ZKException& error) {
    internal::Report(kadrel::util::kLogError, "An unknown error occurred while creating the ExtensionManifest");
    internal::Report(kadrel::util::kLogError, "-> in '%@': %@", path, error.Message());
  } catch (...) {
    internal::Report(kadrel::util::kLogError, "An unknown error occurred while creating the ExtensionManifest");
  }
  return InvalidExtensionManifest::New(path);
}

namespace {

// The attributes its caller queried of the manifest file this thread is reading, if any.
struct QueriedFile {
  const IZKString* path;
  const WIN32_FILE_ATTRIBUTE_DATA* attributes;
};
thread_local const QueriedFile* t_queried = nullptr;

IExtensionManifest* ReadManifestFile(services::core::IServiceContext* context, const IZKString* path,
                                     const WIN32_FILE_ATTRIBUTE_DATA* attributes) {
  try {
    if (path == nullptr) kadrel::base::ThrowNullPtr();
    // Attributes from the caller already prove that the file exists, so only the other path pays
    // for this query.
    if (attributes == nullptr && !kadrel::io::FileExists(path)) return InvalidExtensionManifest::New(path);
    // Only a regular file of bounded size: a FIFO or device planted as the manifest must not
    // block or flood the host's thread.
    // One buffer per thread for every manifest read: set-up reads thousands of them in a row.
    thread_local std::string bytes;
    // A rare large manifest does not keep its memory, whatever way the reading ends.
    struct Shrink {
      ~Shrink() {
        // Clearing the string would keep its capacity; swapping it with an empty temporary gives
        // the memory back. A 300 KB manifest is let go this way, while the buffer of a 20 KB one
        // stays for the next reading.
        if (bytes.capacity() > kKeptReadBuffer) std::string().swap(bytes);
      }
    } shrink;
    if (attributes == nullptr) {
      ReadBoundedFile(path, kMaxManifestBytes, &bytes);
      return CreateExtensionManifest(context, path, bytes.c_str());
    }
    ReadBoundedFile(path, kMaxManifestBytes, *attributes, &bytes);
    // This lives on the stack and t_queried points at it. The guard is declared after it and so
    // destroyed before it, which clears the pointer while the struct still exists, also when the
    // reading raises.
    const QueriedFile queried{path, attributes};
    struct Forget {
      ~Forget() { t_queried = nullptr; }
    } forget;
    t_queried = &queried;
    return CreateExtensionManifest(context, path, bytes.c_str());
  } catch (const kadrel::base::ZKException& error) {
    internal::Report(kadrel::util::kLogError,
                     "An error occurred while trying to access the extensions manifest '%@': %@", path,
                     error.Message());
  } catch (...) {
    internal::Report(kadrel::util::kLogError,
                     "An error occurred while trying to access the extensions manifest at %@: General error", path);
  }
  return InvalidExtensionManifest::New(path);
}

}  // namespace

IExtensionManifest* CreateExtensionManifestFromFile(services::core::IServiceContext* context, const IZKString* path) {
  return ReadManifestFile(context, path, nullptr);
}

IExtensionManifest* CreateExtensionManifestFromFile(services::core::IServiceContext* context, const IZKString* path,
                                                    const WIN32_FILE_ATTRIBUTE_DATA& attributes) {
  return ReadManifestFile(context, path, &attributes);
}

kadrel::util::Date* ManifestModificationDate(const IZKString* path) {
  // The paths are compared as pointers and not as text. A reader gets the queried date only if it
  // passes the very string object it was given; an equal copy makes a new query.
  if (t_queried != nullptr && t_queried->path == path) return kadrel::io::ModificationDate(*t_queried->attributes);
  return kadrel::io::ModificationDate(path);
}

}  // namespace quaxo::extension
