#include "Services/Zorbel/VerificationService/VerificationService.h"

#include "Internal/ExtensionRecord.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Zorbel/Preferences.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::zorbel {

VerificationService* VerificationService::New() { return kadrel::IZKType::AutoRelease(new VerificationService()); }

VerificationService::~VerificationService() = default;

void VerificationService::Activate(core::IServiceContext* context) {
  auto* environment =
      core::GetServiceAs<host::IEnvironment>(context);
  m_context.ResetRetaining(context);
  m_environment.ResetRetaining(environment);
}

void VerificationService::Deactivate(core::IServiceContext*) {
  m_environment.Reset(nullptr);
  m_context.Reset(nullptr);
}

bool VerificationService::ShouldSkipVerification(ExtensionRecord* record) {
  if (PlayerDebugModePreference()) return true;
  if (m_environment && m_environment->IsVerificationDisabled()) return true;
  return record == nullptr || record->isPluginPanel;
}

ZorbelErrorCode VerificationService::Verify(ExtensionRecord* record, const char* extensionId) {
  if (ShouldSkipVerification(record)) return ZorbelErrorCode_success;
  if (m_environment && m_environment->IsVerificationDelegatedToEngine() == 1) return ZorbelErrorCode_success;
  kadrel::util::LogTo(kadrel::util::DefaultLog(), kadrel::util::kLogError,
                      "Verification of extension %s in %s refused: package signatures cannot be checked yet",
                      extensionId != nullptr ? extensionId : record->extensionId.c_str(), record->basePath.c_str());
  return ZorbelErrorCode_invalidSignature;
}

}  // namespace quaxo::services::zorbel
