/*
 * Finds the user's configuration folder without creating it or checking that it exists.
 */
#include "ConfigFolder.h"

#include "Internal.h"

namespace win32posix {

bool AbsolutePathVariable(const char* name, std::string* value) {
  return EnvironmentValueUtf8(name, value) && !value->empty() && (*value)[0] == '/';
}

DWORD UserConfigFolder(std::string* folder) {
  // Lookups fill a local, so *folder keeps its old value on failure.
  std::string base;
  if (AbsolutePathVariable("XDG_CONFIG_HOME", &base)) {
    *folder = base;
    return ERROR_SUCCESS;
  }
  if (!ProfileFolderUtf8(&base)) return ERROR_PATH_NOT_FOUND;
  *folder = base + "/.config";
  return ERROR_SUCCESS;
}

}  // namespace win32posix
