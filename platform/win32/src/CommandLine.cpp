#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Internal.h"
#include "win32posix/environment.h"
#include "win32posix/memory.h"
#include "win32posix/shell.h"

namespace win32posix {
namespace {

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

// The Windows splitting rules, in the order CommandLineToArgvW applies them.
std::vector<std::u16string> Split(const WCHAR* line) {
  std::vector<std::u16string> arguments;
  const WCHAR* s = line;
  std::u16string program;
  if (*s == u'"') {
    // The program ends at the next quote, whatever comes before it.
    for (++s; *s != 0 && *s != u'"'; ++s) program += *s;
    if (*s == u'"') ++s;
  } else {
    for (; *s != 0 && !IsBlank(*s); ++s) program += *s;
  }
  arguments.push_back(program);
  while (IsBlank(*s)) ++s;
  if (*s == 0) return arguments;

  std::u16string current;
  // 0 outside quotes, 1 inside; a run of quotes counts up to 3, where one literal quote is
  // emitted, so that "" inside quotes gives a quote and ends the quoting.
  int quotes = 0;
  size_t backslashes = 0;
  while (*s != 0) {
    if (IsBlank(*s) && quotes == 0) {
      arguments.push_back(current);
      current.clear();
      while (IsBlank(*s)) ++s;
      backslashes = 0;
      if (*s == 0) return arguments;
    } else if (*s == u'\\') {
      current += *s++;
      ++backslashes;
    } else if (*s == u'"') {
      current.resize(current.size() - backslashes / 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        current.back() = u'"';  // the odd backslash becomes the escaped quote
      }
      ++s;
      backslashes = 0;
      for (; *s == u'"'; ++s) {
        if (++quotes == 3) {
          current += u'"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      current += *s++;
      backslashes = 0;
    }
  }
  arguments.push_back(current);
  return arguments;
}

// Quotes one argument after the first so that Split gives it back unchanged.
void AppendQuoted(const std::u16string& argument, std::u16string* line) {
  bool plain = !argument.empty();
  for (WCHAR c : argument)
    if (IsBlank(c) || c == u'"') plain = false;
  if (plain) {
    *line += argument;
    return;
  }
  *line += u'"';
  size_t backslashes = 0;
  for (WCHAR c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled.
    line->append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, u'\\');  // they precede the closing quote
  *line += u'"';
}

std::u16string ExecutablePath() {
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return {};
  return Utf16FromUtf8(buffer.data(), static_cast<size_t>(length));
}

std::u16string ProcessCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> arguments;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.push_back(Utf16FromUtf8(bytes.data() + start, end - start));
    start = end + 1;
  }
  if (arguments.empty()) arguments.push_back(ExecutablePath());
  return JoinCommandLine(arguments);
}

}  // namespace

std::u16string JoinCommandLine(const std::vector<std::u16string>& arguments) {
  std::u16string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i == 0) {
      // The program takes no escapes: it is quoted only when it must be, and a '"' in a
      // quoted program cannot be written (Windows cannot either), so it is left out.
      const std::u16string& program = arguments[0];
      bool quote = program.empty() || program[0] == u'"';
      for (WCHAR c : program)
        if (IsBlank(c)) quote = true;
      if (!quote) {
        line += program;
      } else {
        line += u'"';
        for (WCHAR c : program)
          if (c != u'"') line += c;
        line += u'"';
      }
    } else {
      line += u' ';
      AppendQuoted(arguments[i], &line);
    }
  }
  return line;
}

}  // namespace win32posix

using namespace win32posix;

LPWSTR WINAPI GetCommandLineW(void) {
  static std::u16string* line = new std::u16string(ProcessCommandLine());  // lives as long as the process
  return line->data();
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount) {
  if (argumentCount == nullptr) return Fail<LPWSTR*>(ERROR_INVALID_PARAMETER, nullptr);
  std::vector<std::u16string> arguments;
  if (commandLine == nullptr || *commandLine == 0)
    arguments.push_back(ExecutablePath());
  else
    arguments = Split(commandLine);

  // One block: the pointer array (null-terminated), then the texts, so LocalFree frees all.
  size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
  size_t textUnits = 0;
  for (const std::u16string& argument : arguments) textUnits += argument.size() + 1;
  auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, pointerBytes + textUnits * sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  auto** pointers = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<LPWSTR>(block + pointerBytes);
  for (size_t i = 0; i < arguments.size(); ++i) {
    pointers[i] = text;
    std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
    text += arguments[i].size() + 1;
  }
  pointers[arguments.size()] = nullptr;
  *argumentCount = static_cast<int>(arguments.size());
  return pointers;
}
