// The proxy-credential service, in its least form: it is created and activated but asks the
// desktop service nothing yet (no bus library behind the bus service), so its request state
// stays idle and it never has credentials.
#pragma once

#include <cstdint>

#include "Services/Zorbel/IProxyService.h"

namespace quaxo::services::zorbel {

class ProxyService final : public IProxyService {
 public:
  // Request state idle, owned through `out`.
  static void Create(ProxyService** out);

  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  bool GetProxyCredentials(std::string& outUserName, std::string& outPassword) override;

 private:
  ProxyService() = default;
  ~ProxyService() override = default;

  // 0 idle or failed, 1 pending, 2 received.
  int32_t m_requestState = 0;
};

}  // namespace quaxo::services::zorbel
