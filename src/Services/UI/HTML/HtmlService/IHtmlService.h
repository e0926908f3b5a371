// The loaded HTML extensions of the process ("quaxo::services::ui::html::IHtmlService").
// Host thread only.
#pragma once

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::ui::html {

class IHtmlService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo::services::ui::html::IHtmlService");
  }

  // `flag` is the option byte of ZorbelLoadExtensionEx, accepted and not used.
  virtual ZorbelErrorCode LoadExtension(ZorbelExtensionData* data, bool flag) = 0;
  // 22 when the extension is not loaded, 54 when its unload is deferred.
  virtual ZorbelErrorCode UnloadExtension(const char* extensionId) = 0;
  virtual bool IsUserWritableLocation(const char* path) = 0;
  virtual bool IsInUserExtensionsFolder(const char* path) = 0;
  virtual bool IsInSystemExtensionsFolder(const char* path) = 0;
  // Prepares every loaded extension for deactivation, then unloads it; reports no unload.
  virtual void UnloadAllExtensions() = 0;
};

}  // namespace quaxo::services::ui::html
