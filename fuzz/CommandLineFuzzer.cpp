// CommandLineToArgvW of the platform layer, over any command line: the engine process splits
// the command line it is started with by it, and CreateProcessW splits every line it is given.
//
// Input: UTF-16LE units up to the first zero unit (an odd last byte is dropped). Properties:
// at least one argument; a null after the last; every argument zero-terminated; no more
// units in all arguments together than in the line; LocalFree frees the whole array.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "win32posix/win32.h"

namespace {

constexpr size_t kMaxInputBytes = 64 * 1024;

using zorbel::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  std::vector<char16_t> line;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    line.push_back(unit);
  }
  // An empty line gives the program's own path, which is longer than the line.
  const bool empty = line.empty();
  line.push_back(0);

  int count = -1;
  LPWSTR* arguments = CommandLineToArgvW(line.data(), &count);
  Check(arguments != nullptr, "a command line was refused");
  Check(count >= 1, "no program argument");
  size_t units = 0;
  for (int i = 0; i < count; ++i) {
    Check(arguments[i] != nullptr, "a null argument");
    units += std::char_traits<char16_t>::length(arguments[i]);
  }
  Check(arguments[count] == nullptr, "the array does not end with null");
  Check(empty || units <= line.size() - 1, "the arguments hold more units than the line");
  Check(LocalFree(arguments) == nullptr, "LocalFree failed on the argument array");
  return 0;
}
