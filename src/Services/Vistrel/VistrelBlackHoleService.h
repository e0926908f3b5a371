// The usage-logging service that does nothing: every operation is ignored.
#pragma once

#include "Services/Vistrel/IVistrelService.h"

namespace quaxo::services::vistrel {

// Takes the place of VistrelService when there is no session handle: VistrelService::Create hands
// it out, so callers hold a usable IVistrelService either way. It keeps no state, and its private
// constructor and destructor leave creation to New and destruction to reference counting.
class VistrelBlackHoleService final : public IVistrelService {
 public:
  // Autoreleased.
  static VistrelBlackHoleService* New();

  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  void LogEvent(const char* first, const char* second, const char* third) override;
  // -1.
  int32_t NewDataGroup(const char* product, const char* category, const char* name) override;
  void AddToGroup(int32_t groupId, const char* key, const char* value) override;
  // false.
  bool GetVistrelOptInState() override;

 private:
  VistrelBlackHoleService() = default;
  ~VistrelBlackHoleService() override = default;
};

}  // namespace quaxo::services::vistrel
