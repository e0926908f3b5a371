// Proxy credentials from the desktop service over the bus
// ("quaxo::services::zorbel::IProxyService"). Any thread may ask.
#pragma once

#include <string>

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::zorbel {

class IProxyService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo::services::zorbel::IProxyService");
  }

  // True with both texts set when credentials were received; false otherwise, the outputs
  // left as they were. May wait up to 0.5 seconds while a request is pending.
  virtual bool GetProxyCredentials(std::string& outUserName, std::string& outPassword) = 0;
};

}  // namespace quaxo::services::zorbel
