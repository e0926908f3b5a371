// Whether an installed extension may be loaded: checks its signed package and records in its
// host record whether it is signed and signed by the vendor. Host thread only.
#pragma once

#include <cstdint>

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

struct ExtensionRecord;

namespace quaxo::services::zorbel {

class IVerificationService : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() {
    return KADREL_LITERAL("quaxo.services.zorbel.IVerificationService");
  }

  // 0 after a skipped or delegated check or a valid package, 51 for a package that fails the
  // check, 38 when the check itself failed. Reads the record's id, base folder and plug-in
  // panel flag.
  virtual ZorbelErrorCode Verify(ExtensionRecord* record, const char* extensionId) = 0;
  // True for the debug-mode preference, for no record and for a host-supplied panel.
  virtual bool ShouldSkipVerification(ExtensionRecord* record) = 0;
};

}  // namespace quaxo::services::zorbel
