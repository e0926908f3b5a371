/*
 * Gives tests their folders and whole-file text access, with every work folder placed below the
 * root named by ZORBEL_TEST_DIR. Failures are thrown, so a test stops at once.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zorbel::test {

const std::string& TestRoot() {
  // The lambda runs on the first call only. If it throws, the static stays unset and the next call
  // tries again.
  static const std::string root = [] {
    const char* dir = std::getenv("ZORBEL_TEST_DIR");
    if (dir == nullptr || *dir == '\0')
      throw std::runtime_error("ZORBEL_TEST_DIR is not set: run tests through ctest or tests/support/isolate");
    return std::string(dir);
  }();
  return root;
}

std::string MakeTestFolder(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path base = fs::path(TestRoot()) / "work";
  fs::create_directories(base);
  fs::path candidate = base / name;
  // With "records" and "records-1" present, the result is "records-2".
  for (int i = 1; fs::exists(candidate); ++i) candidate = base / (name + "-" + std::to_string(i));
  fs::create_directories(candidate);
  return candidate.string();
}

void WriteTextFile(const std::string& path, const std::string& contents) {
  namespace fs = std::filesystem;
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // Binary mode keeps line ends as given, and an existing file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FixturesRoot() { return ZORBEL_TESTS_SOURCE_DIR; }

}  // namespace zorbel::test
