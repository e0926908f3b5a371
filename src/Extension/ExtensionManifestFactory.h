// Making a manifest object from a manifest file or text. Host thread only.
//
// The manifest's root "Version" picks the reader: "2.0" to "7.0" their own, "8.0" to "11.0"
// the 7.0 reader. Anything that keeps a manifest from being read (no file, not a regular file
// or too large, not well-formed or not UTF-8 XML, a document type declaration, an unsupported
// version, a fault the reader raises) gives an InvalidExtensionManifest of the path, with its
// ERROR line. Never null, never throws. Results are autoreleased.
#pragma once

#include <cstdint>

#include "win32posix/win32.h"

#include <cstdint>

namespace kadrel::data {
class IZKString;
}
namespace kadrel::util {
class Date;
}
namespace quaxo::services::core {
class IServiceContext;
}

namespace quaxo::extension {

class IExtensionManifest;

// The largest manifest file read.
constexpr int64_t kMaxManifestBytes = 1024 * 1024;

// The context gives "quaxo.services.zorbel.ILocalizationService" and
// "quaxo::services::environment::IHostEnvironment".
IExtensionManifest* CreateExtensionManifestFromFile(services::core::IServiceContext* context,
                                                    const kadrel::data::IZKString* path);
// The same for a caller that has just queried the path's own attributes (not following a link)
// and found no folder there: neither the read nor the manifest's date asks for them again.
IExtensionManifest* CreateExtensionManifestFromFile(services::core::IServiceContext* context,
                                                    const kadrel::data::IZKString* path,
                                                    const WIN32_FILE_ATTRIBUTE_DATA& attributes);
// The last-write time of the manifest file being read: the one of the attributes its caller
// handed over, else asked.
kadrel::util::Date* ManifestModificationDate(const kadrel::data::IZKString* path);
// `text` is the manifest as zero-terminated UTF-8.
IExtensionManifest* CreateExtensionManifest(services::core::IServiceContext* context,
                                            const kadrel::data::IZKString* path, const char* text);

}  // namespace quaxo::extension
