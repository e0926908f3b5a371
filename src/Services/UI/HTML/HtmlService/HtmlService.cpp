#include "Services/UI/HTML/HtmlService/HtmlService.h"

#include "Internal/IAppServices.h"
#include "Services/Core/IServiceContext.h"
#include "Services/Host/IEnvironment.h"
#include "Services/Zorbel/VerificationService/IVerificationService.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/Log.h"

namespace quaxo::services::ui::html {

void HtmlService::Create(HtmlService** out, int32_t unloadOnDialogClose) {
  *out = new HtmlService(unloadOnDialogClose);
}

HtmlService::~HtmlService() = default;

void HtmlService::Activate(core::IServiceContext* context) {
  auto* verification = core::GetServiceAs<zorbel::IVerificationService>(context);
  auto* environment =
      core::GetServiceAs<host::IEnvironment>(context);
  auto* appServices = core::GetServiceAs<IAppServices>(context);
  m_verification.ResetRetaining(verification);
  m_environment.ResetRetaining(environment);
  m_appServices.ResetRetaining(appServices);
}

void HtmlService::Deactivate(core::IServiceContext*) {
  m_verification.Reset(nullptr);
  m_environment.Reset(nullptr);
  m_appServices.Reset(nullptr);
}

ZorbelErrorCode HtmlService::LoadExtension(ZorbelExtensionData* data, bool) {
  kadrel::util::LogTo(kadrel::util::DefaultLog(), kadrel::util::kLogError,
                      "Cannot load extension %s: HTML hosting is not available yet",
                      data != nullptr && data->extensionId != nullptr ? data->extensionId : "(null)");
  return ZorbelErrorCode_internalError;
}

ZorbelErrorCode HtmlService::UnloadExtension(const char*) { return ZorbelErrorCode_extensionNotFound; }

bool HtmlService::IsUserWritableLocation(const char*) { return true; }

bool HtmlService::IsInUserExtensionsFolder(const char*) { return false; }

bool HtmlService::IsInSystemExtensionsFolder(const char*) { return false; }

void HtmlService::UnloadAllExtensions() {}

}  // namespace quaxo::services::ui::html
