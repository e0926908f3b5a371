// The registry preferences service; it keeps only its service context.
#pragma once

#include "Services/Zorbel/IPreferencesService.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::zorbel {

// Serves preferences to callers that know only the interface. Values come from the registry at the
// time of the call, so two instances give the same answers and a call does not depend on an
// earlier one.
class PreferencesService final : public IPreferencesService {
 public:
  // Autoreleased.
  static PreferencesService* New();

  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  bool IsAdminOnline() override;
  bool IsUserOnline() override;
  kadrel::data::Int* GetLastVrelkUpdateCheck() override;
  void SetLastVrelkUpdateCheck(const kadrel::data::IZKNumber* value) override;
  const kadrel::data::IZKString* GetLastVrelkETag() override;
  void SetLastVrelkETag(const kadrel::data::IZKString* value) override;
  kadrel::data::Int* GetVrelkUpdateCheckInterval() override;
  const kadrel::data::IZKString* GetVrelkManifestBaseURL() override;
  const kadrel::data::IZKString* GetUsageGUID() override;
  const kadrel::data::IZKString* GetProductGeneration() override;
  kadrel::data::MutableMap* GetVistrelHostAppInfo(const kadrel::data::IZKString* hostName) override;

 private:
  // Private, like the destructor, so that instances come from New and end through their reference
  // count, not on the stack or by a plain delete.
  PreferencesService() = default;
  ~PreferencesService() override;

  // Retained from Activate until Deactivate.
  kadrel::ZKRef<core::IServiceContext> m_context;
};

}  // namespace quaxo::services::zorbel
