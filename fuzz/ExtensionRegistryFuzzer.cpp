// The extension registry's scan of a search folder (bundle folders, "quaxo" or "QUAXO",
// manifests, duplicate bundles and ids), over a fuzzed folder tree in the isolated folder.
//
// Input: entries, each a kind byte (0 folder, 1 file, 2 symbolic link, others skipped), a
// name length byte and the name (a path below the search folder; empty, "." and ".."
// components are dropped, so nothing is made outside it), a two-byte little-endian length
// and the content (a file's bytes, or a link's target, also a path below the search folder).
// Properties: the scan never throws; the registry holds each id once; every extension's
// manifest and bundle lie below the search folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "Extension/ExtensionRegistry.h"
#include "Extension/IExtension.h"
#include "FuzzSupport.h"
#include "ManifestServices.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKList.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"

namespace {

constexpr size_t kMaxInputBytes = 64 * 1024;
constexpr int kMaxEntries = 64;

using kadrel::data::IZKString;
using kadrel::data::StringFromUTF8;
using quaxo::extension::IExtension;
using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;

namespace fs = std::filesystem;

// The path's components that stay below the folder, joined with '/'.
std::string BelowFolder(const std::string& path) {
  std::string joined;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") joined += (joined.empty() ? "" : "/") + part;
    start = end + 1;
  }
  return joined;
}

void MakeTree(const std::string& root, const uint8_t* data, size_t size) {
  std::error_code error;
  fs::remove_all(root, error);
  fs::create_directories(root, error);
  size_t at = 0;
  for (int entry = 0; entry < kMaxEntries && at + 2 <= size; ++entry) {
    const uint8_t kind = data[at];
    const size_t nameSize = data[at + 1];
    at += 2;
    if (at + nameSize + 2 > size) break;
    const std::string name = BelowFolder(std::string(reinterpret_cast<const char*>(data + at), nameSize));
    at += nameSize;
    const size_t contentSize = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    at += 2;
    const std::string content(reinterpret_cast<const char*>(data + at), contentSize);
    at += contentSize;
    // A path cannot hold a zero byte; what the tree cannot take (a folder where a file is) is
    // left out.
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    const fs::path path = fs::path(root) / name;
    fs::create_directories(path.parent_path(), error);
    if (kind == 0) {
      fs::create_directories(path, error);
    } else if (kind == 1) {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(content.data(), static_cast<std::streamsize>(content.size()));
    } else if (kind == 2 && content.find('\0') == std::string::npos) {
      fs::create_symlink(fs::path(root) / BelowFolder(content), path, error);
    }
  }
}

bool Below(const IZKString* path, const std::string& folder) {
  if (path == nullptr) return false;
  const std::string text = path->UTF8String();
  return text.compare(0, folder.size() + 1, folder + "/") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  zorbel::fuzz::InputScope scope;
  static const std::string folder = zorbel::fuzz::IsolatedFolder() + "/search";
  MakeTree(folder, data, size);

  try {
    quaxo::services::core::ServiceLocator* services = zorbel::fuzz::NewManifestServices();
    auto* folders = kadrel::data::MutableList::New();
    folders->Add(StringFromUTF8(folder.c_str()));
    kadrel::ZKRef<quaxo::extension::ExtensionRegistry> registry;
    quaxo::extension::ExtensionRegistry::Create(registry.Out(), folders);
    services->RegisterService(quaxo::extension::IExtensionRegistry::ServiceKey(), registry.Get());

    kadrel::data::IZKList* extensions = registry->GetExtensions(nullptr);
    Check(extensions != nullptr, "GetExtensions returned null");
    std::set<std::string> ids;
    for (int32_t i = 0; i < extensions->Count(); ++i) {
      auto* extension = dynamic_cast<IExtension*>(extensions->ObjectAt(i));
      Check(extension != nullptr && extension->GetId() != nullptr, "an entry that is not an extension with an id");
      const std::string id = extension->GetId()->UTF8String();
      if (!ids.insert(id).second) Fail("the id " + id + " is held twice");
      Check(registry->GetExtension(extension->GetId()) == extension, "an extension is not found by its id");
      if (!Below(registry->GetManifestPath(extension->GetId()), folder)) Fail("a manifest outside the search folder");
      if (!Below(extension->GetBasePath(), folder)) Fail("a bundle outside the search folder");
    }
  } catch (const kadrel::base::ZKException& e) {
    Fail(std::string("the scan threw: ") + (e.Message() != nullptr ? e.Message()->UTF8String() : ""));
  }
  return 0;
}
