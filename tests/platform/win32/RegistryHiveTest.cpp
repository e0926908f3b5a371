// The hive reader and writer on text buffers, without files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RegistryHive.h"
#include "win32posix/registry.h"

namespace win32posix {
namespace {

// The one root these hives accept. A section must name it as its whole first component, in any
// case.
constexpr const char* kRoot = "HKEY_CURRENT_USER";

// A parsed hive with the line numbers the reader complained about, counted from 1 and in the order
// reported. The hive needs its root at construction, hence the initializer.
struct Parsed {
  RegistryHive hive{kRoot};
  std::vector<int> warnedLines;
};

Parsed Parse(const std::string& text) {
  Parsed parsed;
  // The callback keeps the number and drops the message, so the tests do not depend on the
  // wording.
  parsed.hive = ParseHive(text, kRoot, [&](int line, const std::string&) { parsed.warnedLines.push_back(line); });
  return parsed;
}

// Builds the bytes of string data, low byte first whatever the host's order. "4" becomes 52 0 0 0,
// where the last two bytes are the terminator. Pass false for data that is stored without one.
std::vector<uint8_t> Utf16Le(const std::u16string& text, bool terminate = true) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)});
  if (terminate) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Renders type and bytes for comparison, for example "4: 10 0 0 0" for a REG_DWORD of 10. The name
// is left out, so expected values can be built with an empty one. A null pointer gives readable
// text, so a failed lookup shows up as a mismatch and not as a crash.
std::string Dump(const HiveValue* value) {
  if (value == nullptr) return "(missing)";
  std::string out = std::to_string(value->type) + ":";
  for (uint8_t byte : value->data) out += " " + std::to_string(byte);
  return out;
}

std::string Dump(const HiveValue& value) { return Dump(&value); }

HiveValue Value(const std::string& name, DWORD type, std::vector<uint8_t> data) {
  HiveValue value;
  value.name = name;
  value.type = type;
  value.data = std::move(data);
  return value;
}

TEST(RegistryHive, ReadsEveryValueForm) {
  Parsed parsed = Parse(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; written by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Norvane\\QUAXO.11]\r\n"
      "@=\"default\"\r\n"
      "\"LogLevel\"=\"4\"\r\n"
      "\"Quoted \\\"name\\\"\"=\"C:\\\\path\\\\\"\r\n"
      "\"Count\"=dword:0000000a\r\n"
      "\"Short\"=dword:ff\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  03,ff\r\n"
      "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\r\n"
      "\"Empty\"=hex:\r\n"
      "\"Many\"=hex(7):61,00,00,00,00,00\r\n"
      "\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
      "  \"Spaced\" = \"yes\"  \r\n"
      "\"Unicode\"=\"\xC3\xA9t\xC3\xA9\"\r\n");
  EXPECT_THAT(parsed.warnedLines, testing::IsEmpty());
  // Spelled in a different case from the section header, so each lookup below also checks that
  // case is ignored.
  const KeyPath key = {"software", "NORVANE", "quaxo.11"};
  const RegistryHive& hive = parsed.hive;
  // The value written as "@" is the default value and is stored under the empty name.
  EXPECT_EQ(Dump(hive.FindValue(key, "")), Dump(Value("", REG_SZ, Utf16Le(u"default"))));
  EXPECT_EQ(Dump(hive.FindValue(key, "loglevel")), Dump(Value("", REG_SZ, Utf16Le(u"4"))));
  EXPECT_EQ(Dump(hive.FindValue(key, "Quoted \"name\"")), Dump(Value("", REG_SZ, Utf16Le(u"C:\\path\\"))));
  EXPECT_EQ(Dump(hive.FindValue(key, "Count")), Dump(Value("", REG_DWORD, {10, 0, 0, 0})));
  // Fewer than eight digits are allowed: ff is read as the number 255 and stored in four bytes,
  // lowest first.
  EXPECT_EQ(Dump(hive.FindValue(key, "Short")), Dump(Value("", REG_DWORD, {255, 0, 0, 0})));
  // The first line ends in a backslash, so the 03,ff on the indented next line belongs to the same
  // value.
  EXPECT_EQ(Dump(hive.FindValue(key, "Blob")), Dump(Value("", REG_BINARY, {1, 2, 3, 255})));
  EXPECT_EQ(Dump(hive.FindValue(key, "Path")), Dump(Value("", REG_EXPAND_SZ, Utf16Le(u"%A%"))));
  // The type in parentheses decides, not the hex notation: hex(1) gives an ordinary REG_SZ. This
  // form can carry a line break, which quoted text on one line cannot.
  EXPECT_EQ(Dump(hive.FindValue(key, "Lines")), Dump(Value("", REG_SZ, Utf16Le(u"a\nb"))));
  // Nothing after the colon is a value with no bytes, which differs from a missing value.
  EXPECT_EQ(Dump(hive.FindValue(key, "Empty")), Dump(Value("", REG_BINARY, {})));
  EXPECT_EQ(Dump(hive.FindValue(key, "Many")), Dump(Value("", REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0})));
  // The number in parentheses is itself hexadecimal, so b is 11, the REG_QWORD type.
  EXPECT_EQ(Dump(hive.FindValue(key, "Big")), Dump(Value("", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80})));
  EXPECT_EQ(Dump(hive.FindValue(key, "Spaced")), Dump(Value("", REG_SZ, Utf16Le(u"yes"))));
  EXPECT_EQ(Dump(hive.FindValue(key, "Unicode")), Dump(Value("", REG_SZ, Utf16Le(u"\u00e9t\u00e9"))));
  ASSERT_EQ(hive.Values(key).size(), 13u);
  EXPECT_EQ(hive.Values(key)[1]->name, "LogLevel");  // file order, stored case
}

TEST(RegistryHive, UnreadableLinesAreReportedAndSkipped) {
  struct Case {
    const char* line;
  };
  // Each row breaks one rule. For instance, 123456789 has nine digits where a DWORD holds eight,
  // 1,,2 leaves a byte out, and 123 does not fit in one. The deletion form "Deleted"=- is also
  // reported and not carried out.
  const Case cases[] = {
      {"\"NoEquals\" \"x\""},
      {"\"Unterminated=\"x\""},
      {"\"Text\"=\"no closing quote"},
      {"\"Text\"=\"x\" trailing"},
      {"\"Word\"=dword:123456789"},
      {"\"Word\"=dword:"},
      {"\"Word\"=dword:12zz"},
      {"\"Bytes\"=hex:1,,2"},
      {"\"Bytes\"=hex:123"},
      {"\"Bytes\"=hex:zz"},
      {"\"Bytes\"=hex(2:00"},
      {"\"Bytes\"=hex(q):00"},
      {"\"Other\"=str:abc"},
      {"\"Deleted\"=-"},
      {"\"NoData\"="},
      {"Bare words"},
      {"=\"x\""},
      {"\"\xff\xfe\"=hex:zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Parsed parsed =
        Parse(std::string("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"Before\"=\"1\"\n") + c.line +
              "\n\"After\"=\"2\"\n");
    EXPECT_THAT(parsed.warnedLines, testing::ElementsAre(4));
    // Just the two neighbours, so nothing half-read was stored.
    EXPECT_EQ(parsed.hive.Values({"K"}).size(), 2u);
    EXPECT_NE(parsed.hive.FindValue({"K"}, "Before"), nullptr);
    EXPECT_NE(parsed.hive.FindValue({"K"}, "After"), nullptr);
    // Kept as written, so the next write does not lose what a person typed.
    EXPECT_NE(FormatHive(parsed.hive).find(c.line), std::string::npos);
  }
}

TEST(RegistryHive, SectionsItCannotUseAreKeptButIgnored) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "\"Stray\"=\"before any section\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
      "\"Machine\"=\"m\"\n"
      "[-HKEY_CURRENT_USER\\Gone]\n"
      "\"G\"=\"g\"\n"
      "[HKEY_CURRENT_USER\\Unclosed\n"
      "\"U\"=\"u\"\n"
      "[HKEY_CURRENT_USERS\\Lookalike]\n"
      "[hkey_current_user\\Mine]\n"
      "\"M\"=\"yes\"\n";
  Parsed parsed = Parse(text);
  EXPECT_THAT(parsed.warnedLines, testing::ElementsAre(2, 3, 5, 7, 9));
  EXPECT_FALSE(parsed.hive.KeyExists({"Software"}));
  EXPECT_FALSE(parsed.hive.KeyExists({"Gone"}));
  // HKEY_CURRENT_USERS begins with the root's text but goes on with another letter, so comparing
  // only the beginning would wrongly accept it.
  EXPECT_FALSE(parsed.hive.KeyExists({"Lookalike"}));
  // The empty path stands for the root itself.
  EXPECT_THAT(parsed.hive.SubkeyNames({}), testing::ElementsAre("Mine"));
  EXPECT_NE(parsed.hive.FindValue({"MINE"}, "m"), nullptr);
  // Text the reader could not use must still reach the written file, or saving would destroy it.
  std::string written = FormatHive(parsed.hive);
  for (const char* kept : {"\"Stray\"=\"before any section\"", "[HKEY_LOCAL_MACHINE\\Software\\Other]",
                           "\"Machine\"=\"m\"", "[-HKEY_CURRENT_USER\\Gone]", "[HKEY_CURRENT_USER\\Unclosed"})
    EXPECT_NE(written.find(kept), std::string::npos) << kept;
}

TEST(RegistryHive, MissingHeaderIsReportedButTheSectionsAreRead) {
  Parsed parsed = Parse("[HKEY_CURRENT_USER\\K]\n\"V\"=\"1\"\n");
  EXPECT_THAT(parsed.warnedLines, testing::ElementsAre(1));
  EXPECT_NE(parsed.hive.FindValue({"K"}, "V"), nullptr);
}

TEST(RegistryHive, KeysShareParentsWhateverTheirCase) {
  Parsed parsed = Parse(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Norvane]\n"
      "\"NorvaneOnlineDefault\"=\"0\"\n"
      "[HKEY_CURRENT_USER\\Software\\Norvane\\QUAXO.11]\n"
      "\"LogLevel\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\software\\norvane]\n"
      "\"Second\"=\"merged\"\n"
      "[HKEY_CURRENT_USER\\A\\B\\C]\n");
  RegistryHive& hive = parsed.hive;
  // Keys appear in the order first seen and with the spelling first seen, so the later "Software"
  // and "software" add no entries.
  EXPECT_THAT(hive.SubkeyNames({}), testing::ElementsAre("SOFTWARE", "A"));
  EXPECT_THAT(hive.SubkeyNames({"software"}), testing::ElementsAre("Norvane"));
  EXPECT_THAT(hive.SubkeyNames({"Software", "NORVANE"}), testing::ElementsAre("QUAXO.11"));
  EXPECT_EQ(hive.Values({"Software", "Norvane"}).size(), 2u);  // both sections are one key
  // Parents of a section exist without a section of their own.
  EXPECT_TRUE(hive.KeyExists({"a"}));
  EXPECT_TRUE(hive.KeyExists({"A", "b"}));
  EXPECT_TRUE(hive.Values({"A", "B"}).empty());
  // C exists only below A\B. The whole path has to match, not just the last name.
  EXPECT_FALSE(hive.KeyExists({"A", "C"}));
  EXPECT_FALSE(hive.KeyExists({"A", "B", "C", "D"}));
  // A new key takes the stored case of its existing parents.
  EXPECT_TRUE(hive.CreateKey({"software", "NORVANE", "New"}));
  // The result tells whether a key was made. This one differs from the previous one only in case,
  // so it exists already.
  EXPECT_FALSE(hive.CreateKey({"Software", "Norvane", "new"}));
  EXPECT_FALSE(hive.CreateKey({"a", "b"}));  // exists implicitly
  EXPECT_NE(FormatHive(hive).find("[HKEY_CURRENT_USER\\SOFTWARE\\Norvane\\New]"), std::string::npos);
  // A value keeps the case it was created with when set again.
  hive.SetValue({"SOFTWARE", "Norvane", "QUAXO.11"}, Value("LOGLEVEL", REG_SZ, Utf16Le(u"3")));
  // Setting LOGLEVEL replaced the existing value instead of adding a second one.
  ASSERT_EQ(hive.Values({"SOFTWARE", "Norvane", "QUAXO.11"}).size(), 1u);
  EXPECT_EQ(hive.Values({"SOFTWARE", "Norvane", "QUAXO.11"})[0]->name, "LogLevel");
}

TEST(RegistryHive, WrittenTextReadsBackTheSameValues) {
  RegistryHive hive(kRoot);
  const KeyPath key = {"Software", "Norvane"};
  // Each byte takes about three characters in hex form, so 200 of them need roughly 600 and force
  // the writer to break lines.
  std::vector<uint8_t> longBinary;
  for (int i = 0; i < 200; ++i) longBinary.push_back(static_cast<uint8_t>(i));
  // Many rows hold data the plain forms would change. Quoted text reads back with a terminator, so
  // "abc" without one, a single odd byte or no bytes at all need another form. In the same way
  // dword: always yields four bytes, which rules it out for the two-byte row. The "Multi" text
  // gives its length of 4, because a bare literal would end at its first zero. Utf16Le then adds
  // the zero that closes the list.
  const HiveValue values[] = {
      Value("", REG_SZ, Utf16Le(u"default")),
      Value("Text", REG_SZ, Utf16Le(u"quote \" and backslash \\ and \u00e9")),
      Value("Line break", REG_SZ, Utf16Le(u"one\r\ntwo")),
      Value("Tab", REG_SZ, Utf16Le(u"a\tb")),
      Value("Unterminated", REG_SZ, Utf16Le(u"abc", false)),
      Value("Embedded zero", REG_SZ, {0x61, 0, 0, 0, 0x62, 0, 0, 0}),
      Value("Lone surrogate", REG_SZ, Utf16Le(std::u16string(1, u'\xD800'))),
      Value("Odd", REG_SZ, {0x61}),
      Value("Empty", REG_SZ, {}),
      Value("Expand", REG_EXPAND_SZ, Utf16Le(u"%HOME%/x")),
      Value("Dword", REG_DWORD, {0x0a, 0, 0, 0x80}),
      Value("Short dword", REG_DWORD, {1, 2}),
      Value("Binary", REG_BINARY, longBinary),
      Value("None", REG_NONE, {}),
      Value("Multi", REG_MULTI_SZ, Utf16Le(std::u16string(u"a\0b\0", 4))),
      Value("Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}),
      Value("name \"with\" \\ quotes", REG_SZ, Utf16Le(u"x")),
  };
  for (const HiveValue& value : values) hive.SetValue(key, value);
  const std::string text = FormatHive(hive);
  // Searching backwards from position 0 can match only at the very start.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  // A raw line break inside quotes would end the line in the file, so the whole string is written
  // as bytes, terminator included.
  EXPECT_NE(text.find("\"Line break\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00\n"),
            std::string::npos);
  // The stored bytes 0a 00 00 80 are lowest first, so the number reads 8000000a.
  EXPECT_NE(text.find("\"Dword\"=dword:8000000a\n"), std::string::npos);
  EXPECT_NE(text.find("\"Text\"=\"quote \\\" and backslash \\\\ and \xC3\xA9\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"Expand\"=hex(2):"), std::string::npos);
  EXPECT_NE(text.find("\"Binary\"=hex:00,01,"), std::string::npos);
  // Measures each line without its newline. The long binary value must be wrapped to stay within
  // 80.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);

  Parsed parsed = Parse(text);
  EXPECT_THAT(parsed.warnedLines, testing::IsEmpty());
  ASSERT_EQ(parsed.hive.Values(key).size(), std::size(values));
  // Compares by position, so order and spelling of the names must survive as well as the data.
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(parsed.hive.Values(key)[i]->name, values[i].name);
    EXPECT_EQ(Dump(parsed.hive.Values(key)[i]), Dump(values[i])) << values[i].name;
  }
  // Writing the result of reading must change nothing, otherwise each save would alter the file
  // again.
  EXPECT_EQ(FormatHive(parsed.hive), text);
}

TEST(RegistryHive, Utf16FileWithByteOrderMarkIsRead) {
  std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"\u00e9\"\r\n";
  std::string bytes;
  // Skips the mark in the literal and emits each unit low byte first. The matching mark FF FE is
  // then put in front by hand, as it stands in a UTF-16LE file.
  for (char16_t unit : text.substr(1)) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  Parsed parsed = Parse("\xFF\xFE" + bytes);
  EXPECT_THAT(parsed.warnedLines, testing::IsEmpty());
  EXPECT_EQ(Dump(parsed.hive.FindValue({"K"}, "V")), Dump(Value("", REG_SZ, Utf16Le(u"\u00e9"))));
}

TEST(RegistryHive, HexContinuationStopsAtTheNextSection) {
  Parsed parsed = Parse(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\K]\n"
      "\"B\"=hex:01,02,\\\n"
      "\n"
      "[HKEY_CURRENT_USER\\L]\n"
      "\"C\"=\"c\"\n");
  EXPECT_THAT(parsed.warnedLines, testing::IsEmpty());
  // The trailing backslash promises more bytes, but a blank line and a section header follow. The
  // value ends with the two bytes it has, and the header must not be taken as a part of it.
  EXPECT_EQ(Dump(parsed.hive.FindValue({"K"}, "B")), Dump(Value("", REG_BINARY, {1, 2})));
  EXPECT_NE(parsed.hive.FindValue({"L"}, "C"), nullptr);
}

TEST(RegistryHive, ArbitraryTextNeverBreaksTheReader) {
  // The fixed seed makes each run build the same texts, so a failure can be repeated.
  std::mt19937 random(20261227);
  // Fragments of the format reach the reader's branches far more often than random bytes would. C3
  // alone is an incomplete UTF-8 sequence.
  const std::string pieces[] = {"[",
                                "]",
                                "\\",
                                "\"",
                                "=",
                                "@",
                                "hex",
                                "hex(",
                                ")",
                                ":",
                                ",",
                                "dword:",
                                "\n",
                                "\r",
                                "\\\n",
                                ";",
                                "HKEY_CURRENT_USER",
                                "ff",
                                "0",
                                " ",
                                "\xEF\xBB\xBF",
                                "\xC3",
                                "-"};
  // Odd rounds begin with a valid header and section, so the fragments land where values are read.
  // Even rounds start with nothing, which exercises the text before any section.
  for (int round = 0; round < 3000; ++round) {
    std::string text = round % 2 ? "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n" : "";
    int length = static_cast<int>(random() % 60);
    // About one piece in four is a single random byte, which may also be zero or invalid as UTF-8.
    for (int i = 0; i < length; ++i)
      text += random() % 4 ? pieces[random() % std::size(pieces)] : std::string(1, static_cast<char>(random()));
    RegistryHive hive = ParseHive(text, kRoot, [](int, const std::string&) {});
    // Whatever was read survives a write and a second read unchanged.
    std::string written = FormatHive(hive);
    RegistryHive again = ParseHive(written, kRoot, [](int, const std::string&) {});
    // Compares the second output with the first and not with the input, because the first write
    // may already put the text into its regular form.
    ASSERT_EQ(FormatHive(again), written) << text;
  }
}

}  // namespace
}  // namespace win32posix
