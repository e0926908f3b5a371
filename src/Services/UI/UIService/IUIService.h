// The gate between the exported load and unload functions and the HTML service
// ("quaxo::services::ui::IUIService"). Host thread only.
#pragma once

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::ui {

class IUIService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo::services::ui::IUIService"); }

  // 38 when the host does not support HTML extensions, or (thrown as a ZorbelException)
  // when there is no HTML service; else the HTML service's result. `flag` is passed on.
  virtual ZorbelErrorCode LoadExtension(ZorbelExtensionData* data, bool flag) = 0;
  // As LoadExtension, with the HTML service's unload result.
  virtual ZorbelErrorCode UnloadExtension(const char* extensionId) = 0;
};

}  // namespace quaxo::services::ui
