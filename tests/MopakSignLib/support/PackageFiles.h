// File helpers of the verifier's tests: archives made with zip and patched, and a listing of a
// tree that shows any change.
#pragma once

#include <map>
#include <string>

namespace mopaksign::test {

// zip -r of the folder's content (links stored as links with `keepLinks`); the archive path.
std::string zipFolder(const std::string& folder, const std::string& archive, bool keepLinks = false);

// Replaces every occurrence of `from` by `to` (same length) in the file's bytes.
void patchBytes(const std::string& file, const std::string& from, const std::string& to);

// Relative path → "file:" + content, "link:" + stored target, or "folder".
std::map<std::string, std::string> treeListing(const std::string& folder);

// Names in the folder beginning with "mopaksign" (the verifier's temporary folders).
int countVerifierFolders(const std::string& folder);

}  // namespace mopaksign::test
