// The HTML service: the loaded HTML extensions of the process, one hosted extension per id.
// It decides whether a package is checked before a load, reports loads and unloads, defers an
// unload while script commands of the extension are pending, and unloads everything at
// teardown. Host thread only; the loaded map has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Services/UI/HTML/HtmlService/IHtmlService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::core {
class IServiceContext;
}

namespace quaxo::services::zorbel {
class IVerificationService;
}
namespace quaxo::services::host {
class IEnvironment;
}
class IAppServices;

namespace quaxo::services::ui::html {

class HtmlExtension;

class HtmlService final : public IHtmlService {
 public:
  // Owned through `out`; a non-zero `unloadOnDialogClose` makes closing a frame unload its
  // extension.
  static void Create(HtmlService** out, int32_t unloadOnDialogClose);

  // Looks up the verification service, the host environment and AppServices (a missing one
  // raises).
  void Activate(core::IServiceContext* context) override;
  // Unloads everything, releases its peers but AppServices, stops the identity thread and the
  // engine request server.
  void Deactivate(core::IServiceContext* context) override;
  ZorbelErrorCode LoadExtension(ZorbelExtensionData* data, bool flag) override;
  ZorbelErrorCode UnloadExtension(const char* extensionId) override;
  // A path lies in a folder when it is the folder or continues after it with a separator;
  // both sides are compared lower-cased.
  bool IsUserWritableLocation(const char* path) override;
  bool IsInUserExtensionsFolder(const char* path) override;
  bool IsInSystemExtensionsFolder(const char* path) override;
  void UnloadAllExtensions() override;

  // Raises the report command's ZorbelException.
  void SendExtensionLoadUnloadEvent(const char* extensionId, bool loaded);

  bool UnloadsOnDialogClose() const { return m_unloadOnDialogClose != 0; }

 private:
  explicit HtmlService(int32_t unloadOnDialogClose) : m_unloadOnDialogClose(unloadOnDialogClose) {}
  ~HtmlService() override;

  int32_t m_unloadOnDialogClose;
  std::map<std::string, HtmlExtension*> m_loaded;  // retained
  kadrel::ZKRef<core::IServiceContext> m_context;
  kadrel::ZKRef<zorbel::IVerificationService> m_verification;
  kadrel::ZKRef<host::IEnvironment> m_environment;
  kadrel::ZKRef<IAppServices> m_appServices;
};

}  // namespace quaxo::services::ui::html
