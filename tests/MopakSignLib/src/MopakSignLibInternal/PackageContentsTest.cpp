/*
 * Checks how the files of a package are named, digested, listed and matched with the manifest, and
 * how linked files come back as copies. The first tests feed strings straight to the encoding,
 * parsing and path functions. The later ones build real folders, then compare the list that
 * listPackageFiles fills in, or look on disk for what replicateSymlinkedFiles wrote. Only the
 * place of the root mimetype is a promise about list order, so the tests sort the other URIs
 * before comparing them.
 */
#include "MopakSignLibInternal/PackageContents.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>

#include "MopakSignLibInternal/PackageIntake.h"
#include "TestSigner.h"
#include "TestSupport.h"

namespace fs = boost::filesystem;

namespace mopaksign {
namespace {

using zorbel::test::MakeTestFolder;
using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

// Both sides are brought to decoded form before comparing. For "a&amp;b.txt" the reference name
// first becomes %26, giving "a%26b.txt", which decodes to "a&b.txt", the same as the file's name
// after its own round trip.
bool nameMatches(const std::string& fileRelative, const std::string& uri) {
  return percentDecode(widen(percentEncodePath(fileRelative))) == percentDecode(escapeReferenceName(widen(uri)));
}

TEST(PackageContentsTest, FileNamesMeetManifestUrisAsBytes) {
  // The numeric reference counts only in the odd spellings "& #38;" and "&38;"; the regular
  // "&#38;" stays as text and does not match. Letter case matters in names but not in hex digits.
  // The two bytes c3 a9 are not the single unit e9, so "%e9.txt" is another name.
  struct Case {
    std::string file, uri;
    bool matches;
  } cases[] = {
      {"a b.txt", "a%20b.txt", true},         {"a b.txt", "a b.txt", true},
      {"a&b.txt", "a&amp;b.txt", true},       {"a&b.txt", "a&#38;b.txt", false},
      {"a&b.txt", "a& #38;b.txt", true},      {"a&b.txt", "a&38;b.txt", true},
      {"a\"b.txt", "a&quot;b.txt", true},     {"Data.txt", "data.txt", false},
      {"\xc3\xa9.txt", "%c3%a9.txt", true},   {"\xc3\xa9.txt", "%C3%A9.txt", true},
      {"\xc3\xa9.txt", "\xc3\xa9.txt", true}, {"\xc3\xa9.txt", "%e9.txt", false},
      {"dir/x.js", "dir%2Fx.js", true},
  };
  for (const Case& c : cases) EXPECT_EQ(nameMatches(c.file, c.uri), c.matches) << c.file << " / " << c.uri;
  // Encoding writes lower-case hex, one escape for each byte, and leaves the slash alone so that
  // folders stay readable.
  EXPECT_EQ(percentEncodePath("a b/\xc3\xa9.txt"), "a%20b/%c3%a9.txt");
  EXPECT_EQ(percentEncodePath("A-z_0.9~/"), "A-z_0.9~/");
}

// An escape needs two units after the percent sign, so "a%4" and "ab%" pass through unchanged.
// Units that are not hex digits are still consumed, and the results fit a digit value of -1: "%%4"
// gives -1 * 16 + 4 = -12, or 0xFFF4, and "%zz" gives -16 - 1 = -17, or 0xFFEF.
TEST(PackageContentsTest, PercentDecodeKeepsTheLastTwoUnits) {
  struct Case {
    std::u16string text, expected;
  } cases[] = {
      {u"%41", u"A"},
      {u"a%4", u"a%4"},
      {u"ab%", u"ab%"},
      {u"%%41", std::u16string(1, char16_t(0xFFF4)) + u"1"},
      {u"%zz1", std::u16string(1, char16_t(0xFFEF)) + u"1"},
      {u"%\u0100"
       u"0x",
       std::u16string(1, char16_t(0xFFF0)) + u"x"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(percentDecode(c.text), c.expected);
  // The output of a replacement is not scanned again: the first "&amp;" becomes %26 and the "amp;"
  // behind it stays plain text.
  EXPECT_EQ(escapeReferenceName(u"&amp;amp;"), u"%26amp;");
  EXPECT_EQ(escapeReferenceName(u"&lt;&gt;&apos;& #60;"), u"%3C%3E%27%3C");
}

TEST(PackageContentsTest, ManifestReferencesFirstUriWinsJunkIgnored) {
  const std::string manifest =
      "<Reference URI=\"a.txt\"><DigestValue>first</DigestValue></Reference>"
      "<Reference URI=\"a.txt\"><DigestValue>second</DigestValue></Reference>"
      "<Reference URI=\"__MACOSX/x.txt\"><DigestValue>j</DigestValue></Reference>"
      "<Reference URI=\"a/__MACOSX/x.txt\"><DigestValue>k</DigestValue></Reference>"
      "<Reference URI=\"b/Thumbs.db\"><DigestValue>t</DigestValue></Reference>"
      "<Reference URI=\"c.txt\"><DigestValue>ab\ncd</DigestValue></Reference>"
      "<Reference URI=\"tail.txt\"><DigestValue>ignored</DigestValue>";
  const ManifestTable table = parseManifestReferences(manifest);
  // The second a.txt is dropped because the first digest wins. A __MACOSX folder is junk only at
  // the start of the URI, so the one below "a" stays, while Thumbs.db is dropped inside a folder
  // too. The line break in a digest is kept, and tail.txt is missing because its Reference is
  // never closed.
  const ManifestTable expected{{"a.txt", "first"}, {"a/__MACOSX/x.txt", "k"}, {"c.txt", "ab\ncd"}};
  EXPECT_EQ(table, expected);
}

// The work is done on the text alone, so none of these paths need exist and "l/../x" is not
// folded. From /r/b/c to /r/a the shared part is /r, which leaves two steps up and then "a".
TEST(PackageContentsTest, RelativePathIsLexical) {
  struct Case {
    std::string path, base, expected;
  } cases[] = {
      {"/r/a/b.txt", "/r", "a/b.txt"},
      {"/r/a/b.txt", "/r/", "a/b.txt"},
      {"/r/a", "/r/b/c", "../../a"},
      {"/r/l/../x", "/r", "l/../x"},
  };
  for (const Case& c : cases) EXPECT_EQ(relativePath(c.path, c.base), c.expected) << c.path;
}

TEST(PackageContentsTest, DigestFileMatchesOpenssl) {
  const std::string folder = MakeTestFolder("digest");
  WriteTextFile(folder + "/empty", "");
  std::string big;
  // Since 7 and 256 share no factor, the low byte of i * 7 runs through all 256 values, zero and
  // line breaks included, before it repeats. Reading that stops at a zero or translates line ends
  // would change the digest.
  for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 7);
  WriteTextFile(folder + "/big", big);
  for (const char* name : {"empty", "big"}) {
    const FileDigest digest = digestFile(folder + "/" + name);
    EXPECT_EQ(digest.code, 0);
    EXPECT_EQ(digest.base64, test::opensslFileDigest(folder + "/" + name)) << name;
  }
  EXPECT_EQ(digestFile(folder + "/missing").code, kWalkFileSystemError);
  // A folder can't be digested and reports the same code as a missing file.
  EXPECT_EQ(digestFile(folder).code, kWalkFileSystemError);
}

// Keeps the order of the list, so a caller can check what comes first before it sorts.
std::vector<std::string> urisOf(const PackageFileList& files) {
  std::vector<std::string> uris;
  for (const PackageFile& file : files) uris.push_back(file.uri);
  return uris;
}

// Only META-INF/signatures.xml is left out of its folder; other.xml beside it is listed. Junk
// names match inside a longer name too, as "x Thumbs.db y" shows. The mimetype in "sub" is an
// ordinary file with no special place.
TEST(PackageContentsTest, ListPutsMimetypeFirstAndLeavesOutJunkAndTheDocument) {
  const std::string folder = MakeTestFolder("list");
  WriteTextFile(folder + "/zz.txt", "z");
  WriteTextFile(folder + "/mimetype", "application/mopak");
  WriteTextFile(folder + "/META-INF/signatures.xml", "<signatures>");
  WriteTextFile(folder + "/META-INF/other.xml", "o");
  WriteTextFile(folder + "/sub/.DS_Store", "j");
  WriteTextFile(folder + "/sub/x Thumbs.db y", "j");
  WriteTextFile(folder + "/sub/a b.txt", "a");
  WriteTextFile(folder + "/sub/mimetype", "m");
  PackageFileList files;
  ASSERT_EQ(listPackageFiles(fromPath(folder), fromPath(folder), files), kWalkComplete);
  std::vector<std::string> uris = urisOf(files);
  ASSERT_FALSE(uris.empty());
  EXPECT_EQ(uris.front(), "mimetype");
  // The first entry was checked above and stays out of the sort; the list must not be empty here,
  // or begin() + 1 would be out of range.
  std::sort(uris.begin() + 1, uris.end());
  EXPECT_EQ(uris,
            (std::vector<std::string>{"mimetype", "META-INF/other.xml", "sub/a%20b.txt", "sub/mimetype", "zz.txt"}));
}

// The links are made in package/b, so relative targets count from there: "../lib/a.js" stays
// inside, while "../../outside.txt" reaches the folder above the package. An absolute target is
// refused even when it points into the package, and ".." is refused because it leads to the
// package folder itself.
TEST(PackageContentsTest, LinkRules) {
  struct Case {
    const char* name;
    std::string target;
    int code;
  } cases[] = {
      {"inside", "../lib/a.js", kWalkComplete},           {"folderInside", "../lib", kWalkComplete},
      {"outside", "../../outside.txt", kWalkLinkOutside}, {"absoluteMissing", "/nonexistent/file", kWalkLinkAbsolute},
      {"absoluteInside", "", kWalkLinkAbsolute},          {"loop", "..", kWalkLinkOutside},
      {"selfLoop", "selfLoop", kWalkLinkOutside},         {"dangling", "missing.txt", kWalkComplete},
  };
  for (const Case& c : cases) {
    const std::string root = MakeTestFolder(std::string("links-") + c.name);
    const std::string folder = root + "/package";
    WriteTextFile(folder + "/lib/a.js", "script");
    WriteTextFile(root + "/outside.txt", "outside");
    // The absolute path into the package depends on the test folder, so it can't stand in the
    // table and is filled in here.
    std::string target = c.target.empty() ? folder + "/lib/a.js" : c.target;
    fs::create_directories(folder + "/b");
    fs::create_symlink(target, folder + "/b/" + c.name);
    PackageFileList files;
    EXPECT_EQ(listPackageFiles(fromPath(folder), fromPath(folder), files), c.code) << c.name;
    if (c.code == kWalkComplete && std::string(c.name) == "inside") {
      std::vector<std::string> uris = urisOf(files);
      std::sort(uris.begin(), uris.end());
      ASSERT_EQ(uris, (std::vector<std::string>{"b/inside", "lib/a.js"}));
      // The link's entry carries the digest of the file it points to. The assertion above
      // guarantees two entries, and as they are compared with each other their order doesn't
      // matter.
      EXPECT_EQ(files[0].digest, files[1].digest);
    }
    if (c.code == kWalkComplete && std::string(c.name) == "folderInside") {
      std::vector<std::string> uris = urisOf(files);
      std::sort(uris.begin(), uris.end());
      // Files behind a linked folder are listed a second time under the link's own path.
      EXPECT_EQ(uris, (std::vector<std::string>{"b/folderInside/a.js", "lib/a.js"}));
    }
    if (std::string(c.name) == "dangling") {
      // A link to nothing doesn't fail the walk; it is just left out of the list.
      EXPECT_EQ(urisOf(files), (std::vector<std::string>{"lib/a.js"}));
    }
  }
}

TEST(PackageContentsTest, ReplicasAreCopiedInsideOnlyAndNeverThroughLinks) {
  const std::string manifestStart = "<Manifest Id=\"PackageContents\">";
  // The URI says where the copy goes, and the bracketed part of the Id names the file to copy,
  // relative to the package folder. Text before or after the brackets is ignored, as in
  // "[lib/a.js]7".
  auto document = [&](const std::string& uri, const std::string& id) {
    return manifestStart + "<Reference Id=\"" + id + "\" URI=\"" + uri + "\"></Reference></Manifest>";
  };
  const std::string root = MakeTestFolder("replicas");
  const std::string folder = root + "/unpacked";
  WriteTextFile(folder + "/lib/a.js", "script");
  replicateSymlinkedFiles(document("b/a.js", "[lib/a.js]7"), fromPath(folder));
  EXPECT_EQ(ReadTextFile(folder + "/b/a.js"), "script");

  // A file in the way of the link's folder becomes a folder.
  WriteTextFile(folder + "/c", "file");
  replicateSymlinkedFiles(document("c/a.js", "x[lib/a.js]"), fromPath(folder));
  EXPECT_EQ(ReadTextFile(folder + "/c/a.js"), "script");

  // Climbing out, absolute and '\' paths are passed over.
  WriteTextFile(root + "/secret", "secret");
  for (const auto& [uri, id] : std::vector<std::pair<std::string, std::string>>{{"../escaped.js", "[lib/a.js]"},
                                                                                {"d/x.js", "[../secret]"},
                                                                                {"/tmp/x.js", "[lib/a.js]"},
                                                                                {"e\\..\\..\\x.js", "[lib/a.js]"},
                                                                                {"f/x.js", "[lib\\..\\..\\secret]"}}) {
    replicateSymlinkedFiles(document(uri, id), fromPath(folder));
  }
  EXPECT_FALSE(fs::exists(root + "/escaped.js"));
  EXPECT_FALSE(fs::exists(folder + "/d/x.js"));
  EXPECT_FALSE(fs::exists(folder + "/f/x.js"));

  // Neither the link path nor the target may pass through a link.
  fs::create_directories(root + "/elsewhere");
  fs::create_symlink(root + "/elsewhere", folder + "/out");
  fs::create_symlink(root + "/secret", folder + "/lib/secret.js");
  replicateSymlinkedFiles(document("out/a.js", "[lib/a.js]"), fromPath(folder));
  replicateSymlinkedFiles(document("g.js", "[lib/secret.js]"), fromPath(folder));
  EXPECT_FALSE(fs::exists(root + "/elsewhere/a.js"));
  EXPECT_FALSE(fs::exists(folder + "/g.js"));
}

}  // namespace
}  // namespace mopaksign
