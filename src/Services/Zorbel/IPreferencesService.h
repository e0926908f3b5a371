// The registry preferences offered to the rest of the system
// ("quaxo::services::zorbel::IPreferencesService"). Every call reads or writes the registry
// afresh; nothing is cached. Any thread may call. Results are autoreleased.
#pragma once

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class Int;
class IZKNumber;
class IZKString;
class MutableMap;
}  // namespace kadrel::data

namespace quaxo::services::zorbel {

class IPreferencesService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo::services::zorbel::IPreferencesService");
  }

  // False only when the machine's "NorvaneOnlineDefault" is exactly "0".
  virtual bool IsAdminOnline() = 0;
  // The same test on the user's value.
  virtual bool IsUserOnline() = 0;
  virtual kadrel::data::Int* GetLastVrelkUpdateCheck() = 0;
  virtual void SetLastVrelkUpdateCheck(const kadrel::data::IZKNumber* value) = 0;
  virtual const kadrel::data::IZKString* GetLastVrelkETag() = 0;
  virtual void SetLastVrelkETag(const kadrel::data::IZKString* value) = 0;
  virtual kadrel::data::Int* GetVrelkUpdateCheckInterval() = 0;
  virtual const kadrel::data::IZKString* GetVrelkManifestBaseURL() = 0;
  virtual const kadrel::data::IZKString* GetUsageGUID() = 0;
  // "QW7".
  virtual const kadrel::data::IZKString* GetProductGeneration() = 0;
  virtual kadrel::data::MutableMap* GetVistrelHostAppInfo(const kadrel::data::IZKString* hostName) = 0;
};

}  // namespace quaxo::services::zorbel
