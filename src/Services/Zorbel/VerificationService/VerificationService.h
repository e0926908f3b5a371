// The verification service in its least form. It applies the skip rules and the delegation to
// the HTML engine; it cannot check a package yet (the signature library is not built), so every
// check that is not skipped or delegated is refused with 51 and a logged reason. It never marks
// a record signed. Host thread.
#pragma once

#include "Services/Zorbel/VerificationService/IVerificationService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::host {
class IEnvironment;
}

namespace quaxo::services::zorbel {

class VerificationService final : public IVerificationService {
 public:
  // Autoreleased, without context or environment.
  static VerificationService* New();

  // Keeps the context and looks up the host environment (a missing one raises).
  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  // 0 when skipped or delegated to the engine, else 51: no package can be checked yet.
  ZorbelErrorCode Verify(ExtensionRecord* record, const char* extensionId) override;
  // The debug-mode preference, the environment's switch, no record, or a host-supplied panel.
  bool ShouldSkipVerification(ExtensionRecord* record) override;

 private:
  VerificationService() = default;
  ~VerificationService() override;

  kadrel::ZKRef<core::IServiceContext> m_context;
  kadrel::ZKRef<host::IEnvironment> m_environment;
};

}  // namespace quaxo::services::zorbel
