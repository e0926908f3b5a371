/*
 * Opens a file through the desktop's xdg-open program and reports the outcome in the Windows way,
 * as a number in an HINSTANCE, with a last-error code on failure. ShellExecuteA checks the verb,
 * file and folder first, then has SearchProgramOnPath find the opener and starts it as a child. It
 * does not wait for the opener, so success means that xdg-open was started, not that the file was
 * shown.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Internal.h"
#include "win32posix/shell.h"

namespace win32posix {

bool SearchProgramOnPath(const std::string& program, std::string* path) {
  // stat follows links, so a link to a program counts. The regular-file test is needed because
  // folders usually pass X_OK too.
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
    // For "/a::b" the entries are "/a", "" and "b"; only "/a" is searched, since relative entries
    // are skipped like empty ones.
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
  // An empty folder means the same as none, so it must not reach the stat below, which would fail.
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
  std::shared_ptr<ChildProcess> child;  // the reaper keeps it
  int error = StartChildProcess(opener, {"xdg-open", file}, EnvironmentBlockUtf8(), directory, &child);
  // `error` is an errno value; only lack of memory gets a result of its own.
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
