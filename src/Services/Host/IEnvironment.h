// The library's read-only view of the host-data record ("quaxo::services::environment::
// IHostEnvironment"), completed by the library's own versions and the extension folders.
// Built once at set-up; afterwards only the scale factor changes. Any thread may read; the
// strings returned belong to the environment (or are autoreleased where said) and are not
// retained for the caller.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"
#include "Zorbel.h"

namespace kadrel::data {
class IZKString;
}

namespace quaxo::services::host {

class IEnvironment : public core::IService {
 public:
  virtual int32_t GetRecordVersion() const = 0;
  virtual const kadrel::data::IZKString* GetAppName() const = 0;
  // The host's appName text: the host has no separate id.
  virtual const kadrel::data::IZKString* GetAppId() const = 0;
  virtual const kadrel::data::IZKString* GetAppVersion() const = 0;
  virtual const kadrel::data::IZKString* GetLocale() const = 0;
  // The locale when the host gave no user-interface locale.
  virtual const kadrel::data::IZKString* GetUILocale() const = 0;
  // "11.5.3.133", autoreleased.
  virtual const kadrel::data::IZKString* GetBuildVersion() const = 0;
  // "" when the host gave none.
  virtual const kadrel::data::IZKString* GetFraxVersion() const = 0;
  // "11.0.0": the platform version that manifests must accept.
  virtual const kadrel::data::IZKString* GetPlatformVersion() const = 0;
  // Kind 0 common files, 1 common files (32-bit), 2 documents, 3 roaming application data;
  // any other kind or a failed folder query raises ZKIllegalArgument.
  virtual const kadrel::data::IZKString* GetSystemPath(uint32_t kind) const = 0;
  // The product folders, without their "extensions" subfolder.
  virtual const kadrel::data::IZKString* GetSystemExtensionFolder() const = 0;
  // Null when "CommonProgramFiles(x86)" is not set.
  virtual const kadrel::data::IZKString* GetAdditionalExtensionFolder() const = 0;
  virtual const kadrel::data::IZKString* GetUserExtensionFolder() const = 0;
  // Null when the record has no such folder (or its version does not reach it).
  virtual const kadrel::data::IZKString* GetHtmlEngineFolder() const = 0;
  virtual const kadrel::data::IZKString* GetHostExtensionFolder() const = 0;
  virtual const kadrel::data::IZKString* GetStageManagerFolder() const = 0;
  virtual const kadrel::data::IZKString* GetKyroLibPath() const = 0;
  // Always false.
  virtual bool IsVerificationDisabled() const = 0;
  virtual float GetScaleFactor() const = 0;
  // Stores the value, 1.0 for a value below 1.0 or not finite; always 0. Host thread.
  virtual ZorbelErrorCode SetScaleFactor(float factor) = 0;
  // 1: the verification service accepts every package unchecked (the engine checks it).
  virtual int32_t IsVerificationDelegatedToEngine() const = 0;
  virtual bool HasSystemHighlightColor() const = 0;
  virtual bool IsTraceEnabled() const = 0;
};

}  // namespace quaxo::services::host

namespace quaxo::services::host {

// The interned names of the system paths an extension may ask for.
const kadrel::data::IZKString* UserDataPathName();
const kadrel::data::IZKString* CommonFilesPathName();
const kadrel::data::IZKString* MyDocumentsPathName();
const kadrel::data::IZKString* ApplicationPathName();
const kadrel::data::IZKString* HostApplicationPathName();

}  // namespace quaxo::services::host
