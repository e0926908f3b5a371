/*
 * Packs a folder with the external zip program, changes bytes inside a finished file without
 * moving the others, and takes a snapshot of a tree that can be compared with a later one. Zipping
 * goes through runProgram, while the other helpers read and write the file system directly. A
 * failed zip run or a patch that finds no match throws.
 */
#include "PackageFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TestSigner.h"

namespace stdfs = std::filesystem;

namespace mopaksign::test {

std::string zipFolder(const std::string& folder, const std::string& archive, bool keepLinks) {
  std::vector<std::string> arguments{"zip", "-q", "-r", "-X"};
  if (keepLinks) arguments.push_back("-y");
  arguments.push_back(archive);
  arguments.push_back(".");
  // zip runs inside the folder, so entry names are relative to it, and so is a relative archive
  // path.
  if (runProgram(arguments, nullptr, folder) != 0) throw std::runtime_error("zip failed for " + folder);
  return archive;
}

void patchBytes(const std::string& file, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) throw std::logic_error("patch must keep the length");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
  }
  std::size_t count = 0;
  // The search resumes after the replacement, so bytes just written are not matched again.
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
    ++count;
  }
  if (count == 0) throw std::runtime_error("nothing to patch in " + file);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::map<std::string, std::string> treeListing(const std::string& folder) {
  std::map<std::string, std::string> listing;
  for (auto it = stdfs::recursive_directory_iterator(folder); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    // Links are tested first because is_directory follows them and would report a linked folder as
    // a plain one.
    if (it->is_symlink()) {
      listing[relative] = "link:" + stdfs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      listing[relative] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      listing[relative] = "file:" + text.str();
    }
  }
  return listing;
}

int countVerifierFolders(const std::string& folder) {
  int count = 0;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("mopaksign", 0) == 0) ++count;
  }
  return count;
}

}  // namespace mopaksign::test
