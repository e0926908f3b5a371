// Usage logging ("quaxo.services.zorbel.IVistrelService"). Data is sent only while the user
// has opted in; nothing is ever reported back. Host thread.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"

namespace quaxo::services::vistrel {

class IVistrelService : public core::IService {
 public:
  virtual void LogEvent(const char* first, const char* second, const char* third) = 0;
  // The new group's id, -1 when none was made.
  virtual int32_t NewDataGroup(const char* product, const char* category, const char* name) = 0;
  virtual void AddToGroup(int32_t groupId, const char* key, const char* value) = 0;
  virtual bool GetVistrelOptInState() = 0;
};

}  // namespace quaxo::services::vistrel
