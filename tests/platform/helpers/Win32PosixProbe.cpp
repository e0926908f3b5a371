// A small program the platform tests start, to look at the layer from a fresh process:
//   arguments          prints CommandLineToArgvW(GetCommandLineW()), one argument a line,
//                      each as its UTF-8 byte count, a blank and the bytes
//   environment NAME.. prints each variable's value the same way, or "unset"
//   descriptors        prints its open descriptors the same way, one a line
//   exit N             ends with exit code N
//   stubborn           ignores every signal it can and sleeps for a minute
// With PROBE_OUTPUT set, what it prints goes to that file instead of standard output.
// Started as "xdg-open" (through a link of that name), it stands in for the URL opener: it
// writes to the file $OPENED its pid, its argument count, each argument, "cwd <folder>", its
// blocked-signal line of /proc/self/status and its open descriptors, one a line.
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "win32posix/win32.h"

namespace {

std::string Utf8(const WCHAR* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size) - 1);
  return out;
}

void PrintCounted(const std::string& text) { std::printf("%zu %s\n", text.size(), text.c_str()); }

int RecordOpening(int argc, char** argv) {
  const char* output = std::getenv("OPENED");
  if (output == nullptr) return 3;
  std::string text = std::to_string(getpid()) + "\n" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
  char folder[4096];
  text += std::string("cwd ") + (getcwd(folder, sizeof folder) ? folder : "?") + "\n";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) text += line + "\n";
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return 3;
  for (dirent* entry; (entry = readdir(descriptors)) != nullptr;)
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(descriptors))
      text += std::string(entry->d_name) + "\n";
  closedir(descriptors);
  std::string temporary = std::string(output) + ".tmp";
  std::ofstream(temporary) << text;
  return std::rename(temporary.c_str(), output) == 0 ? 0 : 3;
}

std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> open;
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return open;
  for (dirent* entry; (entry = readdir(descriptors)) != nullptr;)
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(descriptors)) open.emplace_back(entry->d_name);
  closedir(descriptors);
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  if (std::strcmp(slash != nullptr ? slash + 1 : argv[0], "xdg-open") == 0) return RecordOpening(argc, argv);
  // Listed before the output file is opened, which would be one more.
  std::vector<std::string> descriptors = OpenDescriptors();
  if (const char* output = std::getenv("PROBE_OUTPUT")) {
    if (std::freopen(output, "w", stdout) == nullptr) return 3;
  }
  if (argc >= 2 && std::strcmp(argv[1], "descriptors") == 0) {
    for (const std::string& descriptor : descriptors) PrintCounted(descriptor);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "stubborn") == 0) {
    for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_IGN);
    std::printf("ready\n");
    std::fflush(stdout);
    sleep(60);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "arguments") == 0) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return 1;
    for (int i = 0; i < count; ++i) PrintCounted(Utf8(arguments[i]));
    LocalFree(arguments);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "environment") == 0) {
    for (int i = 2; i < argc; ++i) {
      char value[4096];
      DWORD length = GetEnvironmentVariableA(argv[i], value, sizeof value);
      if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        std::printf("unset\n");
      else
        PrintCounted(std::string(value, length));
    }
    return 0;
  }
  return 2;
}
