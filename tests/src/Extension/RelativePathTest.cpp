/*
 * Drives the text checks of the manifest reader through tables of inputs and expected answers:
 * which paths count as staying inside a bundle, and how pixel numbers and screen percentages are
 * read. A new rule is tested by adding a row, and the text streamed after a check names the row
 * that failed.
 */
#include <gtest/gtest.h>

#include "Extension/ExtensionManifestReader.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::extension {
namespace {

TEST(RelativePathTest, AcceptsOnlyPathsThatStayInTheBundle) {
  kadrel::base::AutoReleasePoolScope pool;
  // After the leading "./" both slashes separate, and the depth may not fall below the start:
  // "./a/../b.html" goes to 1 and back to 0, while "./a/../../x" reaches -1.
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {
      {"./index.html", true},
      {"./a/../b.html", true},
      {"./a//b.html", true},
      {"././x", true},
      {"./html/../index.html", true},
      {"./a\\b.html", true},
      {"index.html", false},
      {".\\index.html", false},
      {"./../x", false},
      {"./a/../../x", false},
      {"./a\\..\\..\\x", false},
      {"./..\\x", false},
      {".//etc/passwd", false},
      {"./\\etc\\passwd", false},
      {"./C:/Windows/x", false},
      {"./a/C:x", false},
      {"./", true},
      {".", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsRelativeBundlePath(kadrel::data::StringFromUTF8(c.path)), c.accepted) << c.path;
}

TEST(RelativePathTest, ReadsBoundedIntegersAndPercentages) {
  kadrel::base::AutoReleasePoolScope pool;
  struct Case {
    const char* text;
    bool read;
    int32_t value;
  } cases[] = {
      {"300", true, 300},
      {"300px", true, 300},
      {"  +7", true, 7},
      {"0", true, 0},
      {"-0", true, 0},
      {"-1", false, 0},
      {"px", false, 0},
      {"", false, 0},
      {"1000000", true, 1000000},
      {"1000001", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No row can yield -42, so finding it afterwards proves that a refused text leaves the output
    // untouched.
    int32_t value = -42;
    EXPECT_EQ(ReadBoundedInteger(kadrel::data::StringFromUTF8(c.text), ExtensionManifestReader::kMaxPixels, &value),
              c.read)
        << c.text;
    EXPECT_EQ(value, c.read ? c.value : -42) << c.text;
  }
  EXPECT_DOUBLE_EQ(ReadScreenPercentage(kadrel::data::StringFromUTF8("33.5%")), 33.5);
  // Without the percent sign the text reads like an integer, which stops at the dot.
  EXPECT_DOUBLE_EQ(ReadScreenPercentage(kadrel::data::StringFromUTF8("33.5")), 33);
  // Values above 100 are cut to 100.
  EXPECT_DOUBLE_EQ(ReadScreenPercentage(kadrel::data::StringFromUTF8("1e308%")), 100);
}

}  // namespace
}  // namespace quaxo::extension
