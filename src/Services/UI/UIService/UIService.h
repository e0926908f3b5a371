// Decides once, when it is made, whether the host can show HTML extensions at all (the host's
// capabilities, asked directly through the record's GetHostCapabilities from record version 3
// on) and forwards each load and unload to the HTML service when it can.
#pragma once

#include "Services/UI/UIService/IUIService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::ui::html {
class IHtmlService;
}

namespace quaxo::services::ui {

class UIService final : public IUIService {
 public:
  // Owned through `out`; keeps its own copy of the host-data record (null: a zero record).
  static void Create(UIService** out, const ZorbelHostData* hostData);

  // Looks up "quaxo::services::ui::html::IHtmlService"; a missing key is logged and the
  // service goes on without it.
  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  ZorbelErrorCode LoadExtension(ZorbelExtensionData* data, bool flag) override;
  ZorbelErrorCode UnloadExtension(const char* extensionId) override;

  bool IsHtmlAllowed() const { return m_htmlAllowed; }

 private:
  explicit UIService(const ZorbelHostData* hostData);
  ~UIService() override;

  ZorbelHostData m_hostData;
  kadrel::ZKRef<html::IHtmlService> m_htmlService;
  bool m_htmlAllowed = false;
};

}  // namespace quaxo::services::ui
