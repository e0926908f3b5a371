#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Internal.h"
#include "win32posix/shell.h"

namespace win32posix {

bool SearchProgramOnPath(const std::string& program, std::string* path) {
  auto executable = [](const std::string& candidate) {
    struct stat status {};
    return stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0;
  };
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) {
    if (!executable(program)) return false;
    *path = program;
    return true;
  }
  std::string search;
  if (!EnvironmentValueUtf8("PATH", &search)) search = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = search.find(':', start);
    std::string folder = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry is the current folder in POSIX; a program is not picked up from there.
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + "/" + program;
      if (executable(candidate)) {
        *path = candidate;
        return true;
      }
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

namespace {

HINSTANCE ShellResult(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

// Starts `program` with `arguments` (no shell), the block's environment, in `directory` when
// one is given, with only the standard descriptors; the child is reaped in the background.
int Spawn(const std::string& program, const std::vector<std::string>& arguments, const char* directory) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = EnvironmentBlockUtf8();
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // The opened program starts with default signal handling and nothing blocked, whatever the
  // calling thread has set.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return ENOMEM;
  }
  // Descriptors the host left inheritable must not reach the opened program either.
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (error == 0 && directory != nullptr) error = posix_spawn_file_actions_addchdir_np(&actions, directory);
  pid_t child = 0;
  if (error == 0) error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return error;
  try {
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: the program still opens; its exit stays unreaped until ours.
  }
  return 0;
}

}  // namespace
}  // namespace win32posix

using namespace win32posix;

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR directory, INT) {
  if (verb != nullptr && std::strcmp(verb, "open") != 0) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return ShellResult(SE_ERR_NOASSOC);
  }
  if (file == nullptr || file[0] == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return ShellResult(SE_ERR_FNF);
  }
  if (directory != nullptr && directory[0] == 0) directory = nullptr;
  if (directory != nullptr) {
    struct stat status {};
    if (stat(directory, &status) != 0 || !S_ISDIR(status.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return ShellResult(SE_ERR_PNF);
    }
  }
  std::string opener;
  if (!SearchProgramOnPath("xdg-open", &opener)) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return ShellResult(SE_ERR_NOASSOC);
  }
  int error = Spawn(opener, {"xdg-open", file}, directory);
  if (error == ENOMEM) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ShellResult(SE_ERR_OOM);
  }
  if (error != 0) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return ShellResult(SE_ERR_NOASSOC);
  }
  return ShellResult(42);  // any value above 32 is success; Windows gives 42
}
