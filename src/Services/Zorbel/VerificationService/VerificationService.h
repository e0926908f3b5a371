// The verification service: decides when a package check is skipped or left to the HTML engine,
// otherwise checks the extension's folder with the package signature library (revocation
// skipped) and records in the extension's record that it is signed, and whether by the vendor.
// Host thread.
#pragma once

#include <string>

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
  // 0 when skipped, delegated to the engine or signed; 51 for a package that fails its check; 38
  // when the check or the record's update raised.
  ZorbelErrorCode Verify(ExtensionRecord* record, const char* extensionId) override;
  // The debug-mode preference, the environment's switch, no record, or a host-supplied panel.
  bool ShouldSkipVerification(ExtensionRecord* record) override;

 private:
  VerificationService() = default;
  ~VerificationService() override;

  kadrel::ZKRef<core::IServiceContext> m_context;
  kadrel::ZKRef<host::IEnvironment> m_environment;
};

// The vendor's signing name for tests; the shipped library's is empty.
void SetVendorSigningNameForTests(const std::string& name);

}  // namespace quaxo::services::zorbel
