#include <cstdlib>

#include "Internal.h"

namespace win32posix {

// Placeholder until the environment block exists: reads the POSIX environment directly.
bool EnvironmentValueUtf8(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

}  // namespace win32posix
