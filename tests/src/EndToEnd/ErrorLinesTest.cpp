// The ERROR lines about extension folders that do not load name the file a user has to mend.
#include <gtest/gtest.h>

#include <vector>

#include "LibraryHost.h"

namespace {

using namespace zorbel::e2e;

// Cuts the log at each "\r\n" and keeps, in log order and without the ending, the lines that
// contain " : ERROR ". Text after the last line ending is dropped, because the loop stops once
// find gives npos. The order matters to the test, which also looks for a path in the entry after a
// match.
std::vector<std::string> ErrorLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = log.find("\r\n"); end != std::string::npos; end = log.find("\r\n", start)) {
    std::string line = log.substr(start, end - start);
    if (line.find(" : ERROR ") != std::string::npos) lines.push_back(line);
    // Steps over both characters of the ending: in "a\r\nb\r\n" end is first 1, so the next line
    // starts at 3.
    start = end + 2;
  }
  return lines;
}

// The tags balance, so depth is the only thing wrong: with the root element, Nested(300) is 301
// levels deep, past the 256 that the expected message names.
std::string Nested(int depth) {
  std::string text = "<ExtensionManifest Version=\"7.0\">";
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</ExtensionManifest>\n";
}

class ErrorLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { Host() = HostRecorder(); }
  void TearDown() override { Zorbel().Terminate(); }
  Skin skin;
};

TEST_F(ErrorLinesTest, EachBrokenManifestOrMessagesFileIsNamedWithItsError) {
  const std::string root = zorbel::test::MakeTestFolder("extensions");
  struct Case {
    std::string folder;
    std::string file;      // below the bundle folder
    std::string contents;  // "" for an empty file
    std::string message;   // what the ERROR line says besides the path
  } cases[] = {
      {"empty", "quaxo/manifest.xml", "", "XPATH Document is empty"},
      {"text", "quaxo/manifest.xml", "not a manifest\n", "XPATH Start tag expected, '<' not found"},
      {"cut", "quaxo/manifest.xml", "<ExtensionManifest Version=\"7.0\"", "XPATH "},
      {"deep", "quaxo/manifest.xml", Nested(300), "XPATH Excessive depth in document: nested deeper than 256 levels"},
      {"dtd", "quaxo/manifest.xml", "<!DOCTYPE ExtensionManifest [<!ENTITY a \"b\">]>\n<ExtensionManifest/>\n",
       "XPATH Document type declarations are not accepted; document refused"},
      {"messages", "locale/messages.properties", "menu=Cut \\u12",
       "An unknown error occurred while creating the ExtensionManifest"},
  };
  for (const Case& c : cases) {
    BundleSpec bundle;
    bundle.folder = c.folder;
    bundle.bundleId = "com.test." + c.folder;
    bundle.extensions = {Named("com.test." + c.folder + ".panel")};
    bundle.extensions[0].menu = "%menu";
    WriteBundle(root, bundle);
    // Written after WriteBundle, so the broken contents are the last ones put at this path.
    zorbel::test::WriteTextFile(root + "/" + c.folder + "/" + c.file, c.contents);
  }

  HostData host(root);
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  // Set-up still answers 0 when bundles are broken; none of the six may register an extension.
  EXPECT_TRUE(Host().registrations.empty());
  const std::string log = LibraryLog();
  const std::vector<std::string> errors = ErrorLines(log);
  for (const Case& c : cases) {
    const std::string path = root + "/" + c.folder + "/" + c.file;
    bool found = false;
    for (size_t i = 0; i < errors.size() && !found; ++i) {
      // The path is in the line itself or in the ERROR line right after it.
      const bool named = errors[i].find(path) != std::string::npos ||
                         (i + 1 < errors.size() && errors[i + 1].find(path) != std::string::npos);
      // Message and path must both match: "XPATH " alone, as the "cut" case has it, would fit the
      // error of several other folders.
      found = errors[i].find(c.message) != std::string::npos && named;
    }
    EXPECT_TRUE(found) << c.folder << ": no ERROR line \"" << c.message << "\" naming " << path << "\n" << log;
  }
  // XML_PARSE_HUGE is a libxml2 parser option, no help to someone mending a manifest, so the depth
  // error must not mention it.
  EXPECT_EQ(log.find("XML_PARSE_HUGE"), std::string::npos);
}

}  // namespace
