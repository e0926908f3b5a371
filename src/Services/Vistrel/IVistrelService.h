// Usage logging ("quaxo.services.zorbel.IVistrelService"). Data is sent only while the user
// has opted in; nothing is ever reported back. Host thread.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace quaxo::services::vistrel {

class IVistrelService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo.services.zorbel.IVistrelService"); }

  virtual void LogEvent(const char* first, const char* second, const char* third) = 0;
  // The new group's id, -1 when none was made.
  virtual int32_t NewDataGroup(const char* product, const char* category, const char* name) = 0;
  virtual void AddToGroup(int32_t groupId, const char* key, const char* value) = 0;
  virtual bool GetVistrelOptInState() = 0;
};

}  // namespace quaxo::services::vistrel
