/*
 * Checks that file system paths turn into percent-encoded file URLs, that relative paths are made
 * full against the current directory first, and that the temporary folder comes from the
 * environment. Each test opens an autorelease pool before it makes any strings. The URL cases are
 * driven from a table through one helper that returns plain text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "Utility/Paths.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/system/WinEnvironment.h"
#include "tests/src/CapturingLog.h"

namespace {

using quaxo::utility::ChangePathToURL;

// Copies the URL out as a std::string, so that comparisons look at characters and not at pointers.
std::string URL(const char* path) { return ChangePathToURL(kadrel::data::StringFromUTF8(path))->UTF8String(); }

TEST(Paths, URLsOfPOSIXPathsAreFileAndTheEncodedAbsolutePath) {
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  struct Case {
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"/usr/local/share/Norvane/Lumaro/extensions", "file:///usr/local/share/Norvane/Lumaro/extensions"},
      {"/home/user/My Extensions/A b", "file:///home/user/My%20Extensions/A%20b"},
      {"/data/gr\xC3\xBC\xC3\x9F", "file:///data/gr%c3%bc%c3%9f"},
      {"/a%b#c?d&e+f", "file:///a%25b%23c%3fd%26e%2bf"},
      {"/keep-._~chars", "file:///keep-._~chars"},
      {"/a\\b", "file:///a%5cb"},
      {"/a/./b/../c", "file:///a/c"},
      {"/trailing/", "file:///trailing/"},
      {"/", "file:///"},
  };
  for (const Case& c : cases) EXPECT_EQ(URL(c.path), c.url) << c.path;
  // An absolute path's empty first segment is no drive: nothing to warn about.
  EXPECT_TRUE(log->Lines().empty());
  EXPECT_THROW(ChangePathToURL(nullptr), kadrel::base::ZKNullPtr);
}

TEST(Paths, RelativePathsAreMadeFullFirst) {
  kadrel::base::AutoReleasePoolScope pool;
  const std::string& root = zorbel::test::TestRoot();
  // Relative paths resolve against the current directory, so it is pinned first. The URL expected
  // below contains the root as it is, so the root must have no characters that need encoding.
  kadrel::system::WinEnvironment::Instance()->SetCurrentDirectory(kadrel::data::StringFromUTF8(root.c_str()));
  EXPECT_EQ(URL("sub/../b c"), "file://" + root + "/b%20c");
  EXPECT_EQ(quaxo::utility::AbsolutePath("sub/../x"), root + "/x");
  EXPECT_EQ(quaxo::utility::AbsolutePath("/a/b/../c"), "/a/c");
}

TEST(Paths, TheLongTemporaryFolderIsTheProcesssOwn) {
  kadrel::base::AutoReleasePoolScope pool;
  // TMPDIR must be set and not empty, since a string cannot be built from null and back() needs a
  // character.
  std::string temp = std::getenv("TMPDIR");
  if (temp.back() != '/') temp += '/';
  EXPECT_EQ(quaxo::utility::LongTempPath(), temp);
}

}  // namespace
