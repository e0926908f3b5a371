// What the package signature library's fuzz targets share: a scratch folder of their own below
// the isolated temporary folder, and a listing that shows whether anything changed in a tree.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <unistd.h>

namespace zorbel::fuzz {

inline void Fail(const char* what) {
  std::fprintf(stderr, "broken property: %s\n", what);
  std::abort();
}

// A fresh folder below $TMPDIR (tests/support/isolate gives every run its own), once per process.
inline const std::filesystem::path& ScratchFolder(const char* name) {
  static const std::filesystem::path folder = [name] {
    const char* temp = std::getenv("TMPDIR");
    std::filesystem::path path = std::filesystem::path(temp != nullptr && *temp != '\0' ? temp : "/tmp") /
                                 (std::string("fuzz-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// Relative path → size (folders -1), links not followed.
inline std::map<std::string, long long> TreeSizes(const std::filesystem::path& folder) {
  std::map<std::string, long long> sizes;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    sizes[relative] = it->is_regular_file() && !it->is_symlink() ? static_cast<long long>(it->file_size()) : -1;
  }
  return sizes;
}

inline int CountVerifierFolders(const std::filesystem::path& folder) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename().string().rfind("mopaksign", 0) == 0) ++count;
  return count;
}

}  // namespace zorbel::fuzz
