// Proxy credentials from the desktop service over the bus
// ("quaxo::services::zorbel::IProxyService"). Any thread may ask.
#pragma once

#include <string>

#include "Services/Core/IService.h"

namespace quaxo::services::zorbel {

class IProxyService : public core::IService {
 public:
  // True with both texts set when credentials were received; false otherwise, the outputs
  // left as they were. May wait up to 0.5 seconds while a request is pending.
  virtual bool GetProxyCredentials(std::string& outUserName, std::string& outPassword) = 0;
};

}  // namespace quaxo::services::zorbel
