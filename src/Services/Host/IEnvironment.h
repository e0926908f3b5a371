// The library's read-only view of the host-data record, completed by the library's own build
// and platform versions and the extension folders.
//
// Built once by the core during set-up and registered under
// "quaxo::services::environment::IHostEnvironment"; nothing but the scale factor changes after
// construction, so any thread may read it. Strings it returns are its own (not retained for the
// caller) unless an operation says otherwise.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::services::host {

class IEnvironment : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo::services::environment::IHostEnvironment");
  }

  // Activate and Deactivate do nothing.
  virtual int32_t GetRecordVersion() const = 0;
  virtual const kadrel::data::IZKString* GetAppName() const = 0;
  // The host's application name: the host has no separate id.
  virtual const kadrel::data::IZKString* GetAppId() const = 0;
  virtual const kadrel::data::IZKString* GetAppVersion() const = 0;
  virtual const kadrel::data::IZKString* GetLocale() const = 0;
  // The user-interface locale; the locale when the host gave none.
  virtual const kadrel::data::IZKString* GetUILocale() const = 0;
  // "11.5.3.133", a new autoreleased string.
  virtual const kadrel::data::IZKString* GetBuildVersion() const = 0;
  // "" when the host gave none.
  virtual const kadrel::data::IZKString* GetFraxVersion() const = 0;
  // "11.0.0", the platform version that manifests must accept.
  virtual const kadrel::data::IZKString* GetPlatformVersion() const = 0;
  // Kind 0 common files (native), 1 common files (32-bit), 2 documents, 3 roaming application
  // data; another kind or a failed folder query throws ZKIllegalArgument.
  virtual const kadrel::data::IZKString* GetSystemPath(uint32_t kind) const = 0;
  // The product folders, without their "extensions" subfolder.
  virtual const kadrel::data::IZKString* GetSystemExtensionFolder() const = 0;
  // Null when "CommonProgramFiles(x86)" is not set.
  virtual const kadrel::data::IZKString* GetAdditionalExtensionFolder() const = 0;
  virtual const kadrel::data::IZKString* GetUserExtensionFolder() const = 0;
  // Null when the host gave none (or its record is too old to carry one).
  virtual const kadrel::data::IZKString* GetHtmlEngineFolder() const = 0;
  virtual const kadrel::data::IZKString* GetHostExtensionFolder() const = 0;
  virtual const kadrel::data::IZKString* GetStageManagerFolder() const = 0;
  virtual const kadrel::data::IZKString* GetKyroLibPath() const = 0;
  // Always false.
  virtual bool IsVerificationDisabled() const = 0;
  virtual float GetScaleFactor() const = 0;
  // Stores the value (1.0 for a value below 1.0) and returns 0.
  virtual ZorbelErrorCode SetScaleFactor(float scaleFactor) = 0;
  // 0 or 1.
  virtual int32_t IsVerificationDelegatedToEngine() const = 0;
  virtual bool HasSystemHighlightColor() const = 0;
  virtual bool IsTraceEnabled() const = 0;
};

}  // namespace quaxo::services::host
