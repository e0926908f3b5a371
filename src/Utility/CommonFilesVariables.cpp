/*
 * Both functions ask the environment object by name on each call and keep no copy; neither falls
 * back to the other's variable.
 */
#include "Utility/CommonFilesVariables.h"

#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/system/WinEnvironment.h"

namespace quaxo::utility {

const kadrel::data::IZKString* CommonFilesFolder() {
  return kadrel::system::WinEnvironment::Instance()->GetEnv(KADREL_LITERAL("CommonProgramFiles"), nullptr);
}

const kadrel::data::IZKString* CommonFilesX86Folder() {
  return kadrel::system::WinEnvironment::Instance()->GetEnv(KADREL_LITERAL("CommonProgramFiles(x86)"), nullptr);
}

}  // namespace quaxo::utility
