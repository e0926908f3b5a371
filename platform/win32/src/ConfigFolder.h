// Where the layer keeps the current user's files (registry hive, certificate stores).
#pragma once

#include <string>

#include "win32posix/types.h"

namespace win32posix {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path (XDG ignores a
// relative one), else $HOME/.config, else the account database's home + "/.config".
// ERROR_PATH_NOT_FOUND when none can be named.
DWORD UserConfigFolder(std::string* folder);

// An environment variable of the layer's environment block that holds an absolute path.
bool AbsolutePathVariable(const char* name, std::string* value);

}  // namespace win32posix
