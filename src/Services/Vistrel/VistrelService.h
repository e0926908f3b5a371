// Usage logging through the usage-logging client library ("Pelmora.dll"), loaded at run time from
// beside the executable or, failing that, from the first folder below it that holds it. Every
// data operation first asks the library whether the user has opted in. Host thread.
#pragma once

#include "Services/Vistrel/IVistrelService.h"

namespace quaxo::services::vistrel {

class VistrelService final : public IVistrelService {
 public:
  // Autoreleased: this service for a session handle, the do-nothing service for null.
  static IVistrelService* Create(void* sessionHandle);

  void Activate(core::IServiceContext* context) override;
  // Forgets the session and frees the client library.
  void Deactivate(core::IServiceContext* context) override;
  void LogEvent(const char* first, const char* second, const char* third) override;
  int32_t NewDataGroup(const char* product, const char* category, const char* name) override;
  void AddToGroup(int32_t groupId, const char* key, const char* value) override;
  // True when the library reports the user opted in (state 1); false when it is missing.
  bool GetVistrelOptInState() override;

 private:
  explicit VistrelService(void* session) : m_session(session) {}
  ~VistrelService() override = default;

  // Resolves the entry points; false (tried again at the next call) unless the seven required
  // ones are there.
  bool Initialize();
  bool MaySend();

  void* m_session;
  bool m_initialised = false;
};

}  // namespace quaxo::services::vistrel
