#include "ConfigFolder.h"

#include <pwd.h>
#include <unistd.h>

#include "Internal.h"

namespace win32posix {

bool AbsolutePathVariable(const char* name, std::string* value) {
  return EnvironmentValueUtf8(name, value) && !value->empty() && (*value)[0] == '/';
}

DWORD UserConfigFolder(std::string* folder) {
  std::string base;
  if (AbsolutePathVariable("XDG_CONFIG_HOME", &base)) {
    *folder = base;
    return ERROR_SUCCESS;
  }
  if (!AbsolutePathVariable("HOME", &base)) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
      return ERROR_PATH_NOT_FOUND;
    base = found->pw_dir;
  }
  *folder = base + "/.config";
  return ERROR_SUCCESS;
}

}  // namespace win32posix
