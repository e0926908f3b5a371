// A small program the platform tests start, to look at the layer from a fresh process:
//   arguments          prints CommandLineToArgvW(GetCommandLineW()), one argument a line,
//                      each as its UTF-8 byte count, a blank and the bytes
//   environment NAME.. prints each variable's value the same way, or "unset"
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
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
