// Texts from extension folders cannot forge lines of the library's log.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "LibraryHost.h"

namespace {

using namespace zorbel::e2e;

// The log's lines, split at CR LF only.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  // Searching backwards from position 0 tests just the start of the text. The three bytes of a
  // UTF-8 byte order mark are skipped, or the first line would not match the stamp.
  size_t start = log.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // A lone CR or LF stays inside its line, where the stamp pattern then rejects it.
  for (size_t end = log.find("\r\n", start); end != std::string::npos; end = log.find("\r\n", start)) {
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  // Keeps a last line without a line break; a log that ends in CR LF adds no empty line here.
  if (start < log.size()) lines.push_back(log.substr(start));
  return lines;
}

// Gives each test an empty recorder and ends the library's set-up even when an assertion stopped
// the test early. The result of Terminate is ignored, so a test may already have called it.
class LogLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { Host() = HostRecorder(); }
  void TearDown() override { Zorbel().Terminate(); }
  Skin skin;
};

TEST_F(LogLinesTest, ControlCharactersOfAnIdAndAMenuStayInTheirLine) {
  const std::string root = zorbel::test::MakeTestFolder("extensions");
  BundleSpec bundle;
  bundle.folder = "forged";
  bundle.bundleId = "com.test.forged";
  // The references are plain text in the manifest and become real control characters when the XML
  // is parsed, so the library receives an id with a true line feed in it.
  bundle.extensions = {
      {"com.test.a&#10;host: RegisterExtension fake (Trusted)", "Panel", "Menu&#10;A", "", {}, "300x200", "1.0.0"},
      {"com.test.b&#13;fake", "Panel", "Menu&#13;B", "", {}, "300x200", "1.0.0"},
      {"com.test.c&#127;x", "Panel", "%escape", "", {}, "300x200", "1.0.0"}};
  WriteBundle(root, bundle);
  zorbel::test::WriteTextFile(root + "/forged/locale/messages.properties", "escape=Menu\\u001b[31mC\n");
  SetLogLevelPreference(5);

  HostData host(root);
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  ASSERT_EQ(Host().registrations.size(), 3u);
  const std::vector<std::string> lines = Lines(LibraryLog());
  // The text after the level may hold no CR, LF, escape or delete character, so one raw control
  // character from an id or a menu fails the match.
  const std::regex stamp(
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} : [A-Z]{4,5} +[^\r\n\x1b\x7f]*");
  // Only the library's own line breaks start a line (its separator line ends with blank ones).
  for (const std::string& line : lines) EXPECT_TRUE(line.empty() || std::regex_match(line, stamp)) << line;
  auto has = [&lines](const std::string& part) {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  };
  // The doubled backslash means that the log holds a backslash and an "n", two visible characters,
  // in place of the line feed.
  EXPECT_TRUE(has("DEBUG Found extension with id 'com.test.a\\nhost: RegisterExtension fake (Trusted)'"));
  EXPECT_TRUE(has("DEBUG Found extension with id 'com.test.b\\rfake'"));
  EXPECT_TRUE(has("DEBUG Found extension with id 'com.test.c\\x7fx'"));
  EXPECT_TRUE(has("-> Menu                        : Menu\\nA"));
  EXPECT_TRUE(has("-> Menu                        : Menu\\rB"));
  EXPECT_TRUE(has("-> Menu                        : Menu\\x1b[31mC"));
}

// Lines whose texts take work to gather are written exactly when the log's level takes them.
TEST_F(LogLinesTest, CostlyLinesFollowTheLogLevel) {
  const std::string root = zorbel::test::MakeTestFolder("extensions");
  BundleSpec bundle;
  bundle.folder = "levels";
  bundle.bundleId = "com.test.levels";
  bundle.extensions = {{"com.test.levels.panel", "Panel", "Levels", "", {}, "300x200", "1.0.0"}};
  WriteBundle(root, bundle);
  // The levels rise on purpose: should the log keep text from an earlier round, that round wrote
  // no line that a later one expects to be absent.
  const struct {
    int level;
    bool info;
    bool debug;
  } cases[] = {{2, false, false}, {3, true, false}, {4, true, true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.level);
    SetLogLevelPreference(row.level);
    // Without a fresh recorder the second round would count two registrations.
    Host() = HostRecorder();
    HostData host(root);
    ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
    ASSERT_EQ(Host().registrations.size(), 1u);
    Zorbel().Terminate();
    const std::string log = LibraryLog();
    auto has = [&log](const std::string& part) { return log.find(part) != std::string::npos; };
    EXPECT_EQ(has("INFO  Setting ExtensionDataHostList for extension ID = com.test.levels.panel, Number of hosts = 1"),
              row.info);
    EXPECT_EQ(has("INFO  title = \"TestHost\""), row.info);
    EXPECT_EQ(has("INFO  ZorbelSetMenu() callback called for main menu. Extension : , inMenuPosition: "), row.info);
    EXPECT_EQ(has("DEBUG -> ID                          : com.test.levels.panel"), row.debug);
  }
}

}  // namespace
