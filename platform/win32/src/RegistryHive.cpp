/*
 * Turns registry export text into an in-memory hive and back. ParseHive decodes the text, splits
 * it into lines and builds a list of sections, each holding values and lines kept as plain text;
 * FormatHive writes that list out in the same order. Lines that cannot be used are kept with a
 * warning instead of failing the load, so rewriting the file does not lose them. The lookups
 * compare names without regard to case, and a key exists if a section names it or something below
 * it. Pointers returned by the lookups point into the hive and hold only until it is changed.
 */
#include "RegistryHive.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

#include "Internal.h"
#include "win32posix/registry.h"

namespace win32posix {
namespace {

constexpr std::string_view kFileHeader = "Windows Registry Editor Version 5.00";

// Strips '\r' at the end only, which is what makes files with CRLF line ends readable. The result
// is a view into the caller's text.
std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  size_t end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Compares whole names, not characters: {Software, App} starts with {SOFTWARE}, while {SoftwareX}
// does not. An empty prefix matches every path.
bool PathHasPrefix(const KeyPath& path, const KeyPath& prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!RegistryNamesEqual(path[i], prefix[i])) return false;
  return true;
}

bool PathsEqual(const KeyPath& a, const KeyPath& b) { return a.size() == b.size() && PathHasPrefix(a, b); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to `maxDigits` hexadecimal digits, nothing else.
bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t* number) {
  // The digit limit also keeps the shifts within 32 bits; callers pass 2 for a byte and 8 for a
  // dword or a type.
  if (text.empty() || text.size() > maxDigits) return false;
  uint32_t result = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<uint32_t>(digit);
  }
  *number = result;
  return true;
}

// "aa,bb,..." (spaces allowed around bytes, a final comma allowed).
bool ParseHexList(std::string_view text, std::vector<uint8_t>* bytes) {
  text = Trim(text);
  bytes->clear();
  // An empty list is a valid value of zero bytes.
  if (text.empty()) return true;
  size_t position = 0;
  while (position <= text.size()) {
    size_t comma = text.find(',', position);
    std::string_view token = Trim(text.substr(position, comma == std::string_view::npos ? comma : comma - position));
    bool last = comma == std::string_view::npos;
    // An empty token is accepted only as the last one after at least one byte: "01,02," gives two
    // bytes, while "01,,02" and "," are refused.
    if (token.empty() && !(last && !bytes->empty())) return false;
    if (!token.empty()) {
      uint32_t byte;
      if (!ParseHexNumber(token, 2, &byte)) return false;
      bytes->push_back(static_cast<uint8_t>(byte));
    }
    if (last) break;
    position = comma + 1;
  }
  return true;
}

// Low byte first; with `terminate`, "A" becomes 41 00 00 00.
std::vector<uint8_t> Utf16LeBytes(const std::u16string& text, bool terminate) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2 + 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (terminate) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// A quoted text with \\ and \" escapes, starting at text[0] == '"'. `consumed` is the length
// up to and including the closing quote.
bool ParseQuoted(std::string_view text, std::string* out, size_t* consumed) {
  out->clear();
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      *consumed = i + 1;
      return true;
    }
    // A backslash before another character is kept as it stands, so a hand-written "C:\temp" still
    // reads as that path.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      *out += text[++i];
      continue;
    }
    *out += c;
  }
  // The text ended without a closing quote.
  return false;
}

// The data after '=': false with a reason when it cannot be read.
bool ParseData(std::string_view data, HiveValue* value, std::string* reason) {
  if (data.empty()) {
    *reason = "no value data";
    return false;
  }
  if (data[0] == '"') {
    std::string text;
    size_t consumed;
    // After the closing quote only blanks may follow; anything else makes the whole value
    // unreadable.
    if (!ParseQuoted(data, &text, &consumed) || !Trim(data.substr(consumed)).empty()) {
      *reason = "unreadable text value";
      return false;
    }
    value->type = REG_SZ;
    // The terminator is not written in the quoted form, so it is put back here; IsPlainText takes
    // it off again on the way out.
    value->data = Utf16LeBytes(Utf16FromUtf8(text.data(), text.size()), true);
    return true;
  }
  if (StartsWith(data, "dword:")) {
    uint32_t number;
    if (!ParseHexNumber(Trim(data.substr(6)), 8, &number)) {
      *reason = "unreadable dword value";
      return false;
    }
    value->type = REG_DWORD;
    // Stored little-endian: dword:00000102 becomes 02 01 00 00.
    value->data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number >> 16),
                   static_cast<uint8_t>(number >> 24)};
    return true;
  }
  if (StartsWith(data, "hex:") || StartsWith(data, "hex(")) {
    size_t colon = data.find(':');
    uint32_t type = REG_BINARY;
    // Plain "hex:" means REG_BINARY; "hex(7):" carries the type in hexadecimal. The colon must
    // directly follow the parenthesis: there, ')' is at 5, the colon at 6, and the single digit
    // starts at 4.
    if (data[3] == '(') {
      size_t close = data.find(')');
      if (close == std::string_view::npos || close + 1 != colon ||
          !ParseHexNumber(data.substr(4, close - 4), 8, &type)) {
        *reason = "unreadable hex value type";
        return false;
      }
    }
    if (!ParseHexList(data.substr(colon + 1), &value->data)) {
      *reason = "unreadable hex value bytes";
      return false;
    }
    // Set once the bytes have been read. On failure `value` may hold part of the data, and the
    // caller has to discard it.
    value->type = type;
    return true;
  }
  if (data == "-") {
    *reason = "value deletions are not stored in a hive";
    return false;
  }
  *reason = "unknown value type";
  return false;
}

// Splits a value line (trimmed, starting with '@' or '"') into its name and its data text.
bool SplitValueLine(std::string_view line, std::string* name, std::string_view* data, std::string* reason) {
  // One character covers '@', which leaves the name empty: that is the default value. A name
  // written as "" ends up the same.
  size_t consumed = 1;
  name->clear();
  if (line[0] == '"' && !ParseQuoted(line, name, &consumed)) {
    *reason = "unreadable value name";
    return false;
  }
  std::string_view rest = Trim(line.substr(consumed));
  if (rest.empty() || rest[0] != '=') {
    *reason = "'=' missing after the value name";
    return false;
  }
  *data = Trim(rest.substr(1));
  return true;
}

// A REG_SZ that "text" can carry: zero-terminated, one zero only, valid UTF-16 with no control
// character (a line break would end the line).
bool IsPlainText(const std::vector<uint8_t>& data, std::u16string* text) {
  // A refusal here loses nothing: FormatValue then writes the exact bytes in hexadecimal.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  size_t units = data.size() / 2;
  text->clear();
  for (size_t i = 0; i < units; ++i) text->push_back(static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
  // The last unit must be the terminator. A further zero before it is caught below as a control
  // character.
  if (text->back() != 0) return false;
  text->pop_back();
  for (size_t i = 0; i < text->size(); ++i) {
    char16_t unit = (*text)[i];
    if (unit < 0x20 || unit == 0x7F) return false;
    // A high surrogate needs its low half right after it, and the pair is stepped over together. A
    // lone half has no UTF-8 form and would not come back the same.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text->size() || (*text)[i + 1] < 0xDC00 || (*text)[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// The inverse of ParseQuoted: C:\a is written as "C:\\a".
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// As administrators' exports wrap them: lines of at most 80 characters, continued with "\".
void AppendHexList(const std::vector<uint8_t>& bytes, size_t column, std::string* out) {
  // `column` starts as the length already on the line, name included, so the first line wraps at
  // the right place.
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    *out += kDigits[bytes[i] >> 4];
    *out += kDigits[bytes[i] & 0xF];
    column += 2;
    if (i + 1 == bytes.size()) break;
    *out += ',';
    ++column;
    // Checked after a comma: from at most 76, one more byte and comma reach 79, and the
    // continuation backslash makes 80.
    if (column > 76) {
      *out += "\\\n  ";
      // The continuation line starts after its two blanks.
      column = 2;
    }
  }
}

// Uses a readable form only when it can be parsed back to the same bytes. A REG_SZ without its
// terminator or a REG_DWORD that is not 4 bytes long goes out as hex with its type number.
std::string FormatValue(const HiveValue& value) {
  std::string out = value.name.empty() ? "@" : Quote(value.name);
  out += '=';
  std::u16string text;
  char buffer[32];
  if (value.type == REG_SZ && IsPlainText(value.data, &text)) {
    out += Quote(Utf8FromUtf16(text.data(), text.size()));
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    // The top byte is widened first, since shifting it by 24 as a signed int could overflow.
    uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (uint32_t{value.data[3]} << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
    out += buffer;
  } else {
    if (value.type == REG_BINARY) {
      out += "hex:";
    } else {
      std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
      out += buffer;
    }
    AppendHexList(value.data, out.size(), &out);
  }
  return out;
}

// Accepts UTF-16LE with its FF FE mark, or UTF-8 with or without a mark. FormatHive writes UTF-8
// without one, so the first write converts a UTF-16 file.
std::string DecodeFileText(std::string_view text) {
  if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF && static_cast<uint8_t>(text[1]) == 0xFE) {
    std::u16string units;
    for (size_t i = 2; i + 1 < text.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<uint8_t>(text[i]) | (static_cast<uint8_t>(text[i + 1]) << 8)));
    return Utf8FromUtf16(units.data(), units.size());
  }
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  return std::string(text);
}

}  // namespace

// Compares code point by code point after simple upper-casing. Byte lengths may differ between
// equal names (U+0131 and "i" both map to "I"), so the test is that both texts end together, not
// that their sizes match.
bool RegistryNamesEqual(std::string_view a, std::string_view b) {
  const auto* left = reinterpret_cast<const uint8_t*>(a.data());
  const auto* right = reinterpret_cast<const uint8_t*>(b.data());
  int32_t i = 0, j = 0;
  const auto leftLength = static_cast<int32_t>(a.size()), rightLength = static_cast<int32_t>(b.size());
  while (i < leftLength && j < rightLength) {
    UChar32 x, y;
    U8_NEXT(left, i, leftLength, x);
    U8_NEXT(right, j, rightLength, y);
    if (x != y && u_toupper(x) != u_toupper(y)) return false;
  }
  return i == leftLength && j == rightLength;
}

KeyPath SplitKeyPath(std::string_view path) {
  KeyPath names;
  size_t position = 0;
  while (position <= path.size()) {
    size_t separator = path.find('\\', position);
    std::string_view name =
        path.substr(position, separator == std::string_view::npos ? separator : separator - position);
    if (!name.empty()) names.emplace_back(name);
    if (separator == std::string_view::npos) break;
    position = separator + 1;
  }
  return names;
}

RegistryHive::RegistryHive(std::string rootName) : rootName_(std::move(rootName)) {}

// Finds the section written for exactly this key. It is null for a key that exists only as the
// parent of another, and sections that are not used are passed over.
const HiveSection* RegistryHive::FindSection(const KeyPath& path) const {
  for (const HiveSection& section : sections_)
    if (section.isKey && PathsEqual(section.path, path)) return &section;
  return nullptr;
}

HiveSection* RegistryHive::FindSection(const KeyPath& path) {
  return const_cast<HiveSection*>(static_cast<const RegistryHive*>(this)->FindSection(path));
}

// The root exists even in an empty hive. Other keys need a section at or below them: one for
// Software\App makes Software exist too.
bool RegistryHive::KeyExists(const KeyPath& path) const {
  if (path.empty()) return true;
  for (const HiveSection& section : sections_)
    if (section.isKey && PathHasPrefix(section.path, path)) return true;
  return false;
}

// Replaces each leading name with the spelling already in the hive. With Software\Vendor stored,
// SOFTWARE\VENDOR\New becomes Software\Vendor\New.
KeyPath RegistryHive::StoredCase(const KeyPath& path) const {
  KeyPath stored = path;
  for (size_t depth = 1; depth <= path.size(); ++depth) {
    KeyPath prefix(path.begin(), path.begin() + static_cast<ptrdiff_t>(depth));
    const HiveSection* holder = nullptr;
    for (const HiveSection& section : sections_)
      if (section.isKey && PathHasPrefix(section.path, prefix)) {
        holder = &section;
        break;
      }
    // Nothing lies below this depth, so deeper prefixes cannot match either; the remaining names
    // keep the caller's spelling.
    if (holder == nullptr) break;
    stored[depth - 1] = holder->path[depth - 1];
  }
  return stored;
}

// In file order. A missing key and one that is only implied by a subkey both give an empty list.
std::vector<const HiveValue*> RegistryHive::Values(const KeyPath& path) const {
  std::vector<const HiveValue*> values;
  if (const HiveSection* section = FindSection(path))
    for (const HiveLine& line : section->lines)
      if (line.isValue) values.push_back(&line.value);
  return values;
}

const HiveValue* RegistryHive::FindValue(const KeyPath& path, std::string_view name) const {
  for (const HiveValue* value : Values(path))
    if (RegistryNamesEqual(value->name, name)) return value;
  return nullptr;
}

std::vector<std::string> RegistryHive::SubkeyNames(const KeyPath& path) const {
  std::vector<std::string> names;
  for (const HiveSection& section : sections_) {
    if (!section.isKey || section.path.size() <= path.size() || !PathHasPrefix(section.path, path)) continue;
    // The name just below `path`. Several sections can share it: A\B\C and A\B\D both yield B for
    // A, which is listed once in its first spelling.
    const std::string& name = section.path[path.size()];
    bool known = false;
    for (const std::string& other : names) known = known || RegistryNamesEqual(other, name);
    if (!known) names.push_back(name);
  }
  return names;
}

// Adds one section for the key itself; missing parents need none, because KeyExists derives them
// from it.
bool RegistryHive::CreateKey(const KeyPath& path) {
  if (KeyExists(path)) return false;
  HiveSection section;
  section.isKey = true;
  section.path = StoredCase(path);
  sections_.push_back(std::move(section));
  return true;
}

void RegistryHive::SetValue(const KeyPath& path, HiveValue value) {
  HiveSection* section = FindSection(path);
  // The key may be implied by a subkey only and have no section to hold values yet.
  if (section == nullptr) {
    HiveSection created;
    created.isKey = true;
    created.path = StoredCase(path);
    sections_.push_back(std::move(created));
    // Taken after the append, since the section now lives in the list and the local one has been
    // moved from.
    section = &sections_.back();
  }
  for (HiveLine& line : section->lines) {
    if (line.isValue && RegistryNamesEqual(line.value.name, value.name)) {
      // An existing value keeps its place and the spelling of its name; only type and data change.
      line.value.type = value.type;
      line.value.data = std::move(value.data);
      return;
    }
  }
  HiveLine line;
  line.isValue = true;
  line.value = std::move(value);
  section->lines.push_back(std::move(line));
}

RegistryHive ParseHive(std::string_view fileText, const std::string& rootName,
                       const std::function<void(int line, const std::string& message)>& warn) {
  RegistryHive hive(rootName);
  std::string text = DecodeFileText(fileText);
  // These are views into `text`, which therefore has to stay unchanged until parsing ends.
  std::vector<std::string_view> lines;
  for (size_t position = 0; position < text.size();) {
    size_t end = text.find('\n', position);
    if (end == std::string::npos) end = text.size();
    lines.push_back(std::string_view(text).substr(position, end - position));
    position = end + 1;
  }

  hive.sections_.emplace_back();  // the lines before the first section
  // An index rather than a pointer, because sections are added while it is in use.
  size_t current = 0;
  size_t first = 0;
  if (!lines.empty()) {
    // The header is skipped because FormatHive writes its own. A different first line only causes
    // a warning and is then parsed like the rest.
    if (Trim(lines[0]) == kFileHeader) {
      first = 1;
    } else {
      warn(1, "the first line is not \"Windows Registry Editor Version 5.00\"");
    }
  }
  auto keepText = [&](std::string original) {
    HiveLine line;
    line.text = std::move(original);
    hive.sections_[current].lines.push_back(std::move(line));
  };
  // Keeps the header as text and makes the section current, so the lines that follow stay with it
  // and are written back under it.
  auto ignoreSection = [&](std::string_view header) {
    HiveSection section;
    section.header = std::string(header);
    hive.sections_.push_back(std::move(section));
    current = hive.sections_.size() - 1;
  };

  for (size_t index = first; index < lines.size(); ++index) {
    const int number = static_cast<int>(index) + 1;
    std::string_view line = Trim(lines[index]);
    // Blank lines are not kept; FormatHive puts one before each section.
    if (line.empty()) continue;
    if (line[0] == ';') {
      keepText(std::string(line));
      continue;
    }
    if (line[0] == '[') {
      // Without the closing bracket `inner` stays empty, which is reported below as unreadable.
      std::string_view inner = line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : "";
      size_t separator = inner.find('\\');
      std::string_view root = inner.substr(0, separator);
      if (inner.empty()) {
        warn(number, "unreadable section header; the section is not used");
        ignoreSection(line);
      } else if (inner[0] == '-') {
        warn(number, "key deletions are not stored in a hive; the section is not used");
        ignoreSection(line);
      } else if (!RegistryNamesEqual(root, rootName)) {
        // The root must be spelled out in full; a short form does not match and leaves the section
        // unused.
        warn(number, "the section is not under " + rootName + "; it is not used");
        ignoreSection(line);
      } else {
        KeyPath path = separator == std::string_view::npos ? KeyPath{} : SplitKeyPath(inner.substr(separator + 1));
        current = hive.sections_.size();
        // A header that repeats an earlier key continues that key's section, so one path has one
        // section and FindSection sees all its values.
        for (size_t i = 0; i < hive.sections_.size(); ++i)
          if (hive.sections_[i].isKey && PathsEqual(hive.sections_[i].path, path)) current = i;
        if (current == hive.sections_.size()) {
          HiveSection section;
          section.isKey = true;
          section.path = std::move(path);
          hive.sections_.push_back(std::move(section));
        }
      }
      continue;
    }

    // The reference stays valid to the end of this pass: the SetValue below finds this same
    // section and adds none.
    HiveSection& section = hive.sections_[current];
    HiveValue value;
    std::string reason = "unreadable line";
    std::string_view data;
    bool split = (line[0] == '"' || line[0] == '@') && SplitValueLine(line, &value.name, &data, &reason);
    // A hex list may go on over lines that end with '\'.
    std::string joined(split ? data : std::string_view());
    // Collects the source lines as they were read, so a value that turns out unreadable is written
    // back with its line breaks.
    std::string original(line);
    while (split && StartsWith(joined, "hex") && !joined.empty() && joined.back() == '\\' && index + 1 < lines.size()) {
      std::string_view next = Trim(lines[index + 1]);
      // A line that starts something new is not swallowed by a list left open before it.
      if (next.empty() || next[0] == '[' || next[0] == '"' || next[0] == '@' || next[0] == ';') break;
      // The backslash gives way to the next line: "hex:01,\" followed by "02,03" is read as
      // "hex:01,02,03".
      joined.pop_back();
      joined += next;
      original += '\n';
      original += next;
      ++index;
    }
    if (StartsWith(joined, "hex") && !joined.empty() && joined.back() == '\\')
      joined.pop_back();  // continued by nothing
    if (!section.isKey) {
      // Unused sections were already reported at their header, so only values before the first
      // section need their own warning.
      if (section.header.empty()) warn(number, "a value before the first section is not used");
      keepText(std::move(original));
      continue;
    }
    // When the split failed, its reason is kept and ParseData is not run.
    if (!split || !ParseData(joined, &value, &reason)) {
      warn(number, reason + "; the line is not used");
      keepText(std::move(original));
      continue;
    }
    // Going through SetValue means that a name repeated within a key keeps its first place and
    // takes the last data.
    hive.SetValue(section.path, std::move(value));
  }
  // The leading section is dropped when nothing preceded the first header, so that no empty block
  // is written.
  if (hive.sections_.front().lines.empty()) hive.sections_.erase(hive.sections_.begin());
  return hive;
}

// Parsing the result again gives the same keys and values. Kept text goes back unchanged, without
// the blanks that were trimmed around it.
std::string FormatHive(const RegistryHive& hive) {
  std::string out(kFileHeader);
  out += '\n';
  for (const HiveSection& section : hive.Sections()) {
    out += '\n';
    if (section.isKey) {
      out += '[' + hive.RootName();
      // Names are written without escapes, so they must be free of control characters; SubKeyPath
      // checks this before a key is created.
      for (const std::string& name : section.path) out += '\\' + name;
      out += "]\n";
    } else if (!section.header.empty()) {
      out += section.header + '\n';
    }
    // A kept value may span several lines, since its text can contain line breaks.
    for (const HiveLine& line : section.lines) out += (line.isValue ? FormatValue(line.value) : line.text) + '\n';
  }
  return out;
}

}  // namespace win32posix
