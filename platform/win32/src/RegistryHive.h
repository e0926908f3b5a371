// One registry hive as the text of its file: the registry export format
// ("Windows Registry Editor Version 5.00", one [ROOT\Key\Path] section per key, one line per
// value). Reading is a pure function over a text buffer, so it can be tested and fuzzed
// alone; it never fails: a line it cannot read is kept as it is (and written back unchanged)
// and reported through the warning callback. Names are UTF-8 and compare without regard to
// letter case (ICU upper-casing, as Windows compares registry names).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32posix/types.h"

namespace win32posix {

struct HiveValue {
  std::string name;  // empty: the key's default value ("@")
  DWORD type = 0;
  std::vector<uint8_t> data;  // as Windows stores it: strings are UTF-16LE
};

// A line of a section: a value, or text the reader could not use, kept as written.
struct HiveLine {
  bool isValue = false;
  HiveValue value;
  std::string text;  // !isValue: the original line(s)
};

struct HiveSection {
  // False for the lines before the first section and for a section whose header the reader
  // cannot use (another root, "[-...]"): its header and lines are kept as written.
  bool isKey = false;
  std::string header;             // !isKey: the original header line, empty before the first section
  std::vector<std::string> path;  // isKey: the key's names below the root, in their stored case
  std::vector<HiveLine> lines;
};

using KeyPath = std::vector<std::string>;

class RegistryHive {
 public:
  explicit RegistryHive(std::string rootName);

  const std::string& RootName() const { return rootName_; }
  const std::vector<HiveSection>& Sections() const { return sections_; }

  // A key exists when it or one of its descendants has a section; the root always exists.
  bool KeyExists(const KeyPath& path) const;
  // `path` with each name that exists given its stored case.
  KeyPath StoredCase(const KeyPath& path) const;
  // The key's values in their order; empty when it has none.
  std::vector<const HiveValue*> Values(const KeyPath& path) const;
  const HiveValue* FindValue(const KeyPath& path, std::string_view name) const;
  // Names of the key's direct subkeys, each once, in order of first appearance.
  std::vector<std::string> SubkeyNames(const KeyPath& path) const;

  // Gives the key a section (implicit parents stay implicit). True when the key did not exist.
  bool CreateKey(const KeyPath& path);
  // Replaces a value of the same name (keeping that name's case) or adds it at the end.
  void SetValue(const KeyPath& path, HiveValue value);

 private:
  HiveSection* FindSection(const KeyPath& path);
  const HiveSection* FindSection(const KeyPath& path) const;

  std::string rootName_;
  std::vector<HiveSection> sections_;

  friend RegistryHive ParseHive(std::string_view text, const std::string& rootName,
                                const std::function<void(int line, const std::string& message)>& warn);
};

// Names compare as Windows compares registry names: letter case does not count.
bool RegistryNamesEqual(std::string_view a, std::string_view b);

// Splits "A\B\C" into its names; empty names (doubled or trailing '\') are dropped.
KeyPath SplitKeyPath(std::string_view path);

// Reads a hive file's text (UTF-8, with or without a byte-order mark; a UTF-16LE file with its
// byte-order mark is read too). Sections for another root than `rootName` are kept but not
// used. `warn` gets the 1-based line number and what is wrong with each line left unused.
RegistryHive ParseHive(std::string_view text, const std::string& rootName,
                       const std::function<void(int line, const std::string& message)>& warn);

// The file text of a hive: UTF-8 without byte-order mark, LF line ends. A REG_SZ that is one
// zero-terminated line of printable text is written as "text"; any other string (a line break,
// a control character, no terminator) as hex(1):.
std::string FormatHive(const RegistryHive& hive);

}  // namespace win32posix
