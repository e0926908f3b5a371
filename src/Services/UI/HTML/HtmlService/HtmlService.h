// The HTML service in its least form: created and activated with its peers, but HTML hosting is
// not built yet, so no extension can be loaded (38, with an ERROR line saying why) and none is
// ever loaded (an unload answers 22). Host thread.
#pragma once

#include <cstdint>

#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::zorbel {
class IVerificationService;
}
namespace quaxo::services::host {
class IEnvironment;
}
class IAppServices;

namespace quaxo::services::ui::html {

class HtmlService final : public IHtmlService {
 public:
  // Owned through `out`; a non-zero `unloadOnDialogClose` will make closing a dialog frame
  // unload its extension.
  static void Create(HtmlService** out, int32_t unloadOnDialogClose);

  // Looks up the verification service, the host environment and AppServices (a missing one
  // raises).
  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  // 38: HTML hosting is not available yet.
  ZorbelErrorCode LoadExtension(ZorbelExtensionData* data, bool flag) override;
  // 22: no extension is loaded.
  ZorbelErrorCode UnloadExtension(const char* extensionId) override;
  // Until the folder rules are built, every location counts as writable by the user and as in
  // neither extensions folder, so nothing is exempted from verification on its location.
  bool IsUserWritableLocation(const char* path) override;
  bool IsInUserExtensionsFolder(const char* path) override;
  bool IsInSystemExtensionsFolder(const char* path) override;
  // Nothing is loaded, so there is nothing to unload. Never throws.
  void UnloadAllExtensions() override;

  bool UnloadsOnDialogClose() const { return m_unloadOnDialogClose != 0; }

 private:
  explicit HtmlService(int32_t unloadOnDialogClose) : m_unloadOnDialogClose(unloadOnDialogClose) {}
  ~HtmlService() override;

  int32_t m_unloadOnDialogClose;
  kadrel::ZKRef<zorbel::IVerificationService> m_verification;
  kadrel::ZKRef<host::IEnvironment> m_environment;
  kadrel::ZKRef<IAppServices> m_appServices;
};

}  // namespace quaxo::services::ui::html
