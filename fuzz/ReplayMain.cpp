// Replays fuzz inputs through a target's LLVMFuzzerTestOneInput without libFuzzer: each file
// named on the command line and every file below each folder named, in name order. Used by
// the ordinary test builds, so every input that once found a fault stays a regression test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool Collect(const fs::path& path, std::vector<fs::path>* inputs) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    inputs->push_back(path);
    return true;
  }
  if (!fs::is_directory(path, error)) {
    std::fprintf(stderr, "%s: neither a file nor a folder\n", path.c_str());
    return false;
  }
  size_t before = inputs->size();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error))
    if (entry.is_regular_file()) inputs->push_back(entry.path());
  if (error || inputs->size() == before) {
    std::fprintf(stderr, "%s: no inputs\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Like every test program: some targets write files or the registry, so never outside the
  // isolated folders.
  const char* root = std::getenv("ZORBEL_TEST_DIR");
  if (root == nullptr || *root == '\0') {
    std::fprintf(stderr, "%s: run through ctest or tests/support/isolate\n", argv[0]);
    return 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file-or-folder...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i)
    if (!Collect(argv[i], &inputs)) return 1;
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
      std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
      return 1;
    }
    // Named first, so a crash shows which input caused it.
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // An exact-size copy, so that a read past the input is a read past the allocation.
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
  return 0;
}
