// The installation dump ("quaxo::services::IInfoDumper"): a report of the host environment,
// the library's version and every installed manifest, written to "Lumaro11-<application>-
// dump.log" in the per-user temporary folder. Host thread.
#pragma once

#include "Services/Core/IService.h"
#include "Zorbel.h"
#include "kadrel/impl/ZKLiteralCache.h"

namespace kadrel::data {
class IZKMutableString;
}

namespace quaxo::services::infodumper {

class IInfoDumper : public core::IService {
 public:
  // The key it is registered and found under.
  static const kadrel::data::IZKString* ServiceKey() { return KADREL_LITERAL("quaxo::services::IInfoDumper"); }

  // Writes the dump, replacing an earlier one whole, and appends the file's full path to
  // `path` (once the path is known, whether or not the file could be written). 0 when the file
  // was written, 39 when it could not be. Failures while building the report itself (for
  // example a missing host environment) raise.
  virtual ZorbelErrorCode Dump(kadrel::data::IZKMutableString* path) = 0;
};

}  // namespace quaxo::services::infodumper
