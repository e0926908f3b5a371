// The host environment service built from the host-data record. A scale factor that is not a
// finite number counts as 1.0, at set-up and when set. Values are written once in
// the constructor on the set-up thread and only read afterwards; the scale factor, which the
// engine request threads read while the host thread may set it, is atomic.
#pragma once

#include <atomic>

#include "Services/Host/IEnvironment.h"
#include "kadrel/base/ZKRef.h"

namespace quaxo::services::host {

class Environment final : public IEnvironment {
 public:
  // Owned through `out`. A null record, or a null appName, appVersion or locale, raises
  // ZKNullPtr and stores nothing.
  static void Create(Environment** out, const ZorbelHostData* hostData);

  void Activate(core::IServiceContext* context) override;
  void Deactivate(core::IServiceContext* context) override;

  int32_t GetRecordVersion() const override { return m_recordVersion; }
  const kadrel::data::IZKString* GetAppName() const override { return m_appName.Get(); }
  const kadrel::data::IZKString* GetAppId() const override { return m_appName.Get(); }
  const kadrel::data::IZKString* GetAppVersion() const override { return m_appVersion.Get(); }
  const kadrel::data::IZKString* GetLocale() const override { return m_locale.Get(); }
  const kadrel::data::IZKString* GetUILocale() const override { return m_uiLocale.Get(); }
  const kadrel::data::IZKString* GetBuildVersion() const override;
  const kadrel::data::IZKString* GetFraxVersion() const override { return m_fraxVersion.Get(); }
  const kadrel::data::IZKString* GetPlatformVersion() const override;
  const kadrel::data::IZKString* GetSystemPath(uint32_t kind) const override;
  const kadrel::data::IZKString* GetSystemExtensionFolder() const override;
  const kadrel::data::IZKString* GetAdditionalExtensionFolder() const override;
  const kadrel::data::IZKString* GetUserExtensionFolder() const override;
  const kadrel::data::IZKString* GetHtmlEngineFolder() const override { return m_htmlEngineFolder.Get(); }
  const kadrel::data::IZKString* GetHostExtensionFolder() const override { return m_hostExtensionFolder.Get(); }
  const kadrel::data::IZKString* GetStageManagerFolder() const override { return m_stageManagerFolder.Get(); }
  const kadrel::data::IZKString* GetKyroLibPath() const override { return m_kyroLibPath.Get(); }
  bool IsVerificationDisabled() const override { return false; }
  float GetScaleFactor() const override { return m_scaleFactor.load(std::memory_order_relaxed); }
  ZorbelErrorCode SetScaleFactor(float factor) override;
  int32_t IsVerificationDelegatedToEngine() const override { return m_verificationDelegated; }
  bool HasSystemHighlightColor() const override { return m_highlight != 0; }
  bool IsTraceEnabled() const override { return m_trace != 0; }

 private:
  explicit Environment(const ZorbelHostData* hostData);
  ~Environment() override;

  int32_t m_recordVersion = 0;
  kadrel::ZKRef<const kadrel::data::IZKString> m_appName;
  kadrel::ZKRef<const kadrel::data::IZKString> m_appVersion;
  kadrel::ZKRef<const kadrel::data::IZKString> m_locale;
  kadrel::ZKRef<const kadrel::data::IZKString> m_uiLocale;
  kadrel::ZKRef<const kadrel::data::IZKString> m_fraxVersion;
  kadrel::ZKRef<const kadrel::data::IZKString> m_htmlEngineFolder;
  kadrel::ZKRef<const kadrel::data::IZKString> m_hostExtensionFolder;
  kadrel::ZKRef<const kadrel::data::IZKString> m_stageManagerFolder;
  kadrel::ZKRef<const kadrel::data::IZKString> m_kyroLibPath;
  std::atomic<float> m_scaleFactor{1.0f};
  int32_t m_verificationDelegated = 0;
  uint8_t m_highlight = 0;
  uint8_t m_trace = 0;
};

}  // namespace quaxo::services::host
