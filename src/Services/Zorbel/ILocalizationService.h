// Keys and values of extension messages files, read once per file and kept for the run.
//
// Registered under "quaxo.services.zorbel.ILocalizationService". Host thread only; no lock. A
// file changed on disk after its first reading keeps its first contents until Deactivate.
// Strings and maps handed out are the cache's own: callers do not change them.
#pragma once

#include "Services/Core/IService.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class IZKMap;
class IZKNumber;
class IZKString;
}  // namespace kadrel::data

namespace quaxo::services::zorbel {

class ILocalizationService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo.services.zorbel.ILocalizationService");
  }

  // A null path gives a new empty map. A file that cannot be read raises the reading error;
  // nothing is cached then.
  virtual kadrel::data::IZKMap* GetLocalizedMap(const kadrel::data::IZKString* path) = 0;
  // The key's value, or `defaultValue` when the path is null, the key is absent or has no value.
  virtual const kadrel::data::IZKString* GetLocalizedString(const kadrel::data::IZKString* path,
                                                            const kadrel::data::IZKString* key,
                                                            const kadrel::data::IZKString* defaultValue) = 0;
  // The decimal number at the start of the key's value (0 when none), or `defaultValue`.
  virtual kadrel::data::IZKNumber* GetLocalizedInt(const kadrel::data::IZKString* path,
                                                   const kadrel::data::IZKString* key,
                                                   kadrel::data::IZKNumber* defaultValue) = 0;
};

}  // namespace quaxo::services::zorbel
