/*
 * Checks the way a package enters the library: turning UTF-8 text into absolute paths, making and
 * removing temporary folders, and unpacking archives. Good archives are compared with the tree
 * that the unzip program makes. Bad ones are built by zipping harmless content and then changing
 * bytes, because a zip tool would not normally write such names. For those, the tests check both
 * the refusal and that nothing landed outside the target folder.
 */
#include "MopakSignLibInternal/PackageIntake.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>

#include "PackageFiles.h"
#include "TestSigner.h"
#include "TestSupport.h"

namespace fs = boost::filesystem;

namespace mopaksign {
namespace {

using zorbel::test::MakeTestFolder;
using zorbel::test::WriteTextFile;

// TMPDIR must be set for the test run, since a std::string can't be built from the null that
// getenv returns otherwise.
std::string tempRoot() { return std::getenv("TMPDIR"); }

TEST(PackageIntakeTest, PathsFromUtf8AreAbsoluteAndEmptyOrInvalidNameTheCurrentFolder) {
  const std::string folder = MakeTestFolder("paths");
  fs::create_directories(folder + "/real");
  fs::create_symlink(folder + "/real", folder + "/link");
  // The current folder belongs to the whole process, so it is saved here and put back at the end
  // for the tests that follow.
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  EXPECT_EQ(fs::path(toPath(pathFromUtf8(""))), fs::canonical(folder));
  EXPECT_EQ(fs::path(toPath(pathFromUtf8("\xff\xfe"))), fs::canonical(folder));
  // Links are resolved even though x.txt doesn't exist: "link" turns into "real" and the missing
  // rest is appended. In the next line the first part is missing already, so it is kept as
  // written.
  EXPECT_EQ(toPath(pathFromUtf8("link/x.txt")), fs::canonical(folder) / "real" / "x.txt");
  EXPECT_EQ(toPath(pathFromUtf8("missing/x.txt")), fs::canonical(folder) / "missing" / "x.txt");
  EXPECT_EQ(toPath(pathFromUtf8(folder + "/link/../real")), fs::canonical(folder) / "real");
  EXPECT_EQ(fs::path(toPath(currentDirectoryFromRuntime())), fs::canonical(folder));
  fs::current_path(before);
}

TEST(PackageIntakeTest, TemporaryFoldersArePrivateUnguessableAndRemovedWhole) {
  const std::string first = makeTempDirectory();
  const std::string second = makeTempDirectory();
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    const fs::path path(folder);
    // Both sides are made canonical because TMPDIR may itself pass through a link.
    EXPECT_EQ(fs::canonical(path.parent_path()), fs::canonical(tempRoot()));
    const std::string name = path.filename().string();
    // Nine letters of "mopaksign" and sixteen lower-case hex digits make 25 characters.
    ASSERT_EQ(name.size(), 9u + 16u);
    EXPECT_EQ(name.substr(0, 9), "mopaksign");
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), std::string::npos) << name;
    EXPECT_EQ(fs::status(path).permissions() & fs::perms_mask, fs::owner_all);
  }
  WriteTextFile(first + "/a/b.txt", "x");
  removeTempDirectory(fromPath(first));
  removeTempDirectory(fromPath(second));
  removeTempDirectory(u"");
  // The count covers the temp root, not just the two names above, so a folder left behind by
  // another test would fail here too.
  EXPECT_EQ(test::countVerifierFolders(tempRoot()), 0);
}

// The content covers nested folders, a space in a name, an empty folder and a large file.
// Comparing with both unzip's tree and the source shows that nothing was lost in zipping either.
TEST(PackageIntakeTest, ValidArchivesUnpackToTheTreeUnzipMakes) {
  const std::string folder = MakeTestFolder("unzip-valid");
  WriteTextFile(folder + "/content/mimetype", "application/mopak");
  WriteTextFile(folder + "/content/lib/a.js", "script");
  WriteTextFile(folder + "/content/deep/er/x y.txt", std::string(100000, 'q'));
  fs::create_directories(folder + "/content/empty");
  const std::string archive = test::zipFolder(folder + "/content", folder + "/package.mopak");
  fs::create_directories(folder + "/ours");
  fs::create_directories(folder + "/theirs");
  ASSERT_TRUE(unzipPackage(fromPath(archive), fromPath(folder + "/ours")));
  ASSERT_EQ(test::runProgram({"unzip", "-q", archive, "-d", folder + "/theirs"}), 0);
  EXPECT_EQ(test::treeListing(folder + "/ours"), test::treeListing(folder + "/theirs"));
  EXPECT_EQ(test::treeListing(folder + "/ours"), test::treeListing(folder + "/content"));
  EXPECT_EQ(test::runProgram({"unzip", "-tq", archive}), 0);
}

// An archive holding "a.txt", "dir/" and the named entry, whose name is then patched to `name`.
std::string archiveWithEntry(const std::string& folder, const std::string& placeholder, const std::string& name) {
  WriteTextFile(folder + "/content/a.txt", "a");
  WriteTextFile(folder + "/content/dir/b.txt", "b");
  WriteTextFile(folder + "/content/" + placeholder, "patched");
  const std::string archive = test::zipFolder(folder + "/content", folder + "/package.mopak");
  // The placeholder and the new name must have the same length, because the archive stores name
  // lengths and offsets that are not adjusted. "QQ/x" and "../x", for example, both take four
  // bytes.
  test::patchBytes(archive, placeholder, name);
  return archive;
}

TEST(PackageIntakeTest, ArchivesThatCouldLeaveTheFolderAreRefused) {
  // Besides names that climb out or are absolute, names that fall together are refused: "./a.txt"
  // and "dir//b.txt" fold to files already in the archive, and a file called "dir" collides with
  // the folder.
  struct Case {
    const char* what;
    std::string placeholder, name;
  } cases[] = {
      {"parent", "QQ/x", "../x"},
      {"parent inside", "dir/QQ/QQ/x", "dir/../../x"},
      {"absolute", "Qx", "/x"},
      {"backslash parent", "QQQx", "..\\x"},
      {"drive", "QQQx", "C:\\x"},
      {"zero byte", "aQb", std::string("a\0b", 3)},
      {"duplicate", "Q.txt", "a.txt"},
      {"duplicate after folding", "QQa.txt", "./a.txt"},
      {"duplicate through a repeated separator", "dirQQb.txt", "dir//b.txt"},
      {"folder and file of one name", "dQr", "dir"},
  };
  for (const Case& c : cases) {
    const std::string folder = MakeTestFolder("unzip-bad");
    const std::string archive = archiveWithEntry(folder, c.placeholder, c.name);
    // The target lies two levels down, so an entry that climbs out by one level, such as "../x",
    // would appear as unpack/x, still within the test folder where the checks can see it.
    const std::string target = folder + "/unpack/inner";
    fs::create_directories(target);
    EXPECT_FALSE(unzipPackage(fromPath(archive), fromPath(target))) << c.what;
    EXPECT_FALSE(fs::exists(folder + "/unpack/x")) << c.what;
    EXPECT_FALSE(fs::exists(folder + "/x")) << c.what;
    EXPECT_FALSE(fs::exists("/x")) << c.what;
  }
}

TEST(PackageIntakeTest, LinksDamageAndTheByteCapAreRefused) {
  const std::string folder = MakeTestFolder("unzip-links");
  WriteTextFile(folder + "/content/a.txt", std::string(5000, 'a'));
  fs::create_symlink("/etc/passwd", folder + "/content/link");
  const std::string linked = test::zipFolder(folder + "/content", folder + "/linked.mopak", true);
  // The link goes before the second zip, so the plain archive holds only a.txt and unpacks to
  // exactly 5000 bytes.
  fs::remove(folder + "/content/link");
  const std::string plain = test::zipFolder(folder + "/content", folder + "/plain.mopak");
  std::string bytes;
  {
    std::ifstream in(plain, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A zip keeps its central directory at the end, so half the file has lost it.
  WriteTextFile(folder + "/truncated.mopak", bytes.substr(0, bytes.size() / 2));
  std::string flipped = bytes;
  // Forty bytes from the start of the first stored name is well past its five letters, so the name
  // stays whole and the damage falls behind it.
  flipped[bytes.find("a.txt") + 40] ^= 0x55;
  WriteTextFile(folder + "/damaged.mopak", flipped);
  WriteTextFile(folder + "/empty.mopak", "");

  int round = 0;
  for (const char* archive : {"linked", "truncated", "damaged", "empty", "missing"}) {
    const std::string target = folder + "/out" + std::to_string(round++);
    fs::create_directories(target);
    EXPECT_FALSE(unzipPackage(fromPath(folder + "/" + archive + ".mopak"), fromPath(target))) << archive;
    // fs::exists follows links, so it would report true if the link had been made and its target
    // exists.
    EXPECT_FALSE(fs::exists(target + "/link")) << archive;
  }
  const std::string capped = folder + "/capped";
  fs::create_directories(capped);
  // The cap counts unpacked bytes and includes its limit: 5000 bytes fail at 4999 and pass at
  // 5000. The folder is emptied in between so the second run meets no leftovers.
  EXPECT_FALSE(unzipPackage(fromPath(plain), fromPath(capped), 4999));
  fs::remove_all(capped);
  fs::create_directories(capped);
  EXPECT_TRUE(unzipPackage(fromPath(plain), fromPath(capped), 5000));
}

}  // namespace
}  // namespace mopaksign
