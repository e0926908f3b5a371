// A second process for the registry tests: writes REG_SZ values under HKEY_CURRENT_USER.
//   win32posix_registry_writer <key> <name> <value> [kill-when-locked | kill-before-rename]
//   win32posix_registry_writer <key> --many <name prefix> <count>
// Exits 0 when every write succeeded; the kill modes end the process with SIGKILL inside the
// write, at the step named.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

int g_killStep = 0;

void KillAtStep(int step) {
  if (step == g_killStep) std::raise(SIGKILL);
}

bool Write(HKEY key, const std::string& name, const std::string& value) {
  LSTATUS status = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1));
  if (status != ERROR_SUCCESS) std::fprintf(stderr, "RegSetValueExA(%s) failed: %d\n", name.c_str(), status);
  return status == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <key> <name> <value> [kill-when-locked|kill-before-rename]\n", argv[0]);
    return 2;
  }
  HKEY key;
  LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, argv[1], 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    std::fprintf(stderr, "RegCreateKeyExA failed: %d\n", status);
    return 1;
  }
  bool written = true;
  if (std::strcmp(argv[2], "--many") == 0 && argc == 5) {
    int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i)
      written = Write(key, argv[3] + std::to_string(i), "value " + std::to_string(i)) && written;
  } else {
    if (argc == 5) {
      g_killStep = std::strcmp(argv[4], "kill-when-locked") == 0 ? WIN32POSIX_REGISTRY_WRITE_LOCKED
                                                                 : WIN32POSIX_REGISTRY_WRITE_BEFORE_RENAME;
      Win32PosixTestSetRegistryWriteHook(KillAtStep);
    }
    written = Write(key, argv[2], argv[3]);
  }
  RegCloseKey(key);
  return written ? 0 : 1;
}
