// The platform layer's registry hive reader (ParseHive, a function over a file's text) and
// the writer that a registry write runs on what it read (FormatHive).
//
// Properties: reading never fails and warns only about lines of the text; every key a
// section names exists and answers its queries; writing what was read and reading it again
// gives the same keys and values, and writing that again gives the same text (lines the reader
// could not use are kept as written).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "RegistryHive.h"
#include "win32posix/registry.h"

namespace {

// Reading is quadratic in the number of sections and values; a hive file is small.
constexpr size_t kMaxInputBytes = 16 * 1024;
constexpr const char* kRoot = "HKEY_CURRENT_USER";

using win32posix::FormatHive;
using win32posix::HiveSection;
using win32posix::HiveValue;
using win32posix::KeyPath;
using win32posix::ParseHive;
using win32posix::RegistryHive;
using zorbel::fuzz::Check;
using zorbel::fuzz::Fail;

size_t CountLines(std::string_view text) {
  size_t lines = 0;
  for (size_t position = 0; position < text.size(); ++lines) {
    size_t end = text.find('\n', position);
    position = end == std::string_view::npos ? text.size() : end + 1;
  }
  return lines;
}

RegistryHive Read(std::string_view text) {
  // UTF-16 text has at most as many lines as its bytes.
  const size_t lines = CountLines(text) + text.size();
  return ParseHive(text, kRoot, [&](int line, const std::string& message) {
    if (line < 1 || static_cast<size_t>(line) > lines) Fail("warning for line " + std::to_string(line));
    Check(!message.empty(), "warning without a message");
  });
}

bool SameValue(const HiveValue& a, const HiveValue& b) {
  return a.name == b.name && a.type == b.type && a.data == b.data;
}

void CheckQueries(const RegistryHive& hive) {
  for (const HiveSection& section : hive.Sections()) {
    if (!section.isKey) continue;
    Check(hive.KeyExists(section.path), "a section's key does not exist");
    Check(hive.StoredCase(section.path).size() == section.path.size(), "StoredCase changed the depth");
    for (const HiveValue* value : hive.Values(section.path)) {
      const HiveValue* found = hive.FindValue(section.path, value->name);
      Check(found != nullptr, "a listed value is not found by its name");
    }
    if (!section.path.empty()) {
      KeyPath parent(section.path.begin(), section.path.end() - 1);
      Check(!hive.SubkeyNames(parent).empty(), "a key is missing from its parent's subkeys");
    }
  }
}

// The same keys with the same values in the same order.
void CheckSameValues(const RegistryHive& read, const RegistryHive& reread) {
  for (const HiveSection& section : read.Sections()) {
    if (!section.isKey) continue;
    Check(reread.KeyExists(section.path), "a key was lost by writing");
    std::vector<const HiveValue*> before = read.Values(section.path);
    std::vector<const HiveValue*> after = reread.Values(section.path);
    Check(before.size() == after.size(), "values were lost or added by writing");
    for (size_t i = 0; i < before.size(); ++i) Check(SameValue(*before[i], *after[i]), "a value changed by writing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegistryHive hive = Read(text);
  CheckQueries(hive);
  const std::string written = FormatHive(hive);
  RegistryHive reread = Read(written);
  CheckQueries(reread);
  CheckSameValues(hive, reread);
  if (FormatHive(reread) != written) Fail("writing what was read back changed the text:\n" + written);

  // What a registry write does: change a value under a key of the text, write, read back.
  KeyPath key;
  for (const HiveSection& section : hive.Sections())
    if (section.isKey) {
      key = section.path;
      break;
    }
  key.push_back("Fuzz");
  HiveValue value;
  value.name = "Written";
  value.type = REG_SZ;
  value.data = {'x', 0, 0, 0};
  hive.SetValue(key, value);
  RegistryHive changed = Read(FormatHive(hive));
  const HiveValue* found = changed.FindValue(key, "written");
  Check(found != nullptr && found->type == REG_SZ && found->data == value.data, "a written value did not read back");
  return 0;
}
