#include "Services/Zorbel/ProxyService.h"

namespace quaxo::services::zorbel {

void ProxyService::Create(ProxyService** out) { *out = new ProxyService(); }

void ProxyService::Activate(core::IServiceContext*) {}

void ProxyService::Deactivate(core::IServiceContext*) {}

bool ProxyService::GetProxyCredentials(std::string&, std::string&) { return m_requestState == 2; }

}  // namespace quaxo::services::zorbel
