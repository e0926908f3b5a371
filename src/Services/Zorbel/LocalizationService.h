// The localisation service: a cache from file path to that file's map of keys and values.
#pragma once

#include "Services/Zorbel/ILocalizationService.h"
#include "kadrel/base/ZKRef.h"

namespace kadrel::data {
class IZKMutableMap;
class MutableMap;
}  // namespace kadrel::data

namespace quaxo::services::zorbel {

class LocalizationService final : public ILocalizationService {
 public:
  // The largest messages file read.
  static constexpr int64_t kMaxFileBytes = 4 * 1024 * 1024;

  // Autoreleased, not yet active.
  static LocalizationService* Create();

  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;
  kadrel::data::IZKMap* GetLocalizedMap(const kadrel::data::IZKString* path) override;
  const kadrel::data::IZKString* GetLocalizedString(const kadrel::data::IZKString* path,
                                                    const kadrel::data::IZKString* key,
                                                    const kadrel::data::IZKString* defaultValue) override;
  kadrel::data::IZKNumber* GetLocalizedInt(const kadrel::data::IZKString* path, const kadrel::data::IZKString* key,
                                           kadrel::data::IZKNumber* defaultValue) override;

 private:
  LocalizationService() = default;
  ~LocalizationService() override;
  // The file's map, read and cached first when needed.
  kadrel::data::IZKMutableMap* MapOf(const kadrel::data::IZKString* path);

  kadrel::ZKRef<core::IServiceContext> m_context;
  kadrel::ZKRef<kadrel::data::MutableMap> m_cache;  // path -> MutableMap of the file
};

}  // namespace quaxo::services::zorbel
