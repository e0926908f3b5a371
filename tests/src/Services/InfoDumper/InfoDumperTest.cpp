/*
 * Runs an InfoDumper against a real folder tree and reads back the dump file it writes into the
 * TMPDIR folder. The fixture registers the dumper and a host environment, built from fixed host
 * data, in one service locator. A test first lays out what the dump will meet (manifests, an old
 * dump, a link, folder permissions), then calls Dump and checks the returned code together with
 * the state of the file system. The path argument is an output that Dump fills in.
 */
#include "Services/InfoDumper/InfoDumper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Services/Core/ServiceLocator.h"
#include "Services/Host/Environment.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "tests/src/CapturingLog.h"
#include "tests/support/TestSupport.h"
#include "win32posix/win32.h"

namespace {

namespace fs = std::filesystem;
using quaxo::services::infodumper::InfoDumper;

// Each search resumes behind the text just inserted, so a replacement that contains the searched
// text is not replaced again. The searched text must not be empty, because an empty one matches at
// every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Fixture(const std::string& name) {
  return zorbel::test::ReadTextFile(zorbel::test::FixturesRoot() + "/src/fixtures/dump/" + name);
}

class InfoDumperTest : public ::testing::Test {
 protected:
  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  kadrel::ZKRef<quaxo::services::core::ServiceLocator> locator;
  InfoDumper* dumper = nullptr;
  std::string hostFolder = zorbel::test::MakeTestFolder("host-extensions");

  // The application name is a parameter because it goes into the dump's file name and is fixed
  // once the environment is created. hostFolder is already set here, since member initializers run
  // before the constructor body.
  explicit InfoDumperTest(const char* appName = "Fjordo") {
    ZorbelHostData data;
    // Zeroing first leaves every field not assigned below null or zero instead of indeterminate.
    std::memset(&data, 0, sizeof data);
    data.version = 20;
    data.appName = const_cast<char*>(appName);
    data.appVersion = const_cast<char*>("12.3.1");
    data.locale = const_cast<char*>("de_DE");
    data.userInterfaceLocale = const_cast<char*>("fr_FR");
    // Points into hostFolder's own buffer, so that string must not change while the host data is
    // in use.
    data.hostExtensionDirectory = const_cast<char*>(hostFolder.c_str());
    quaxo::services::core::ServiceLocator::Create(locator.Out());
    InfoDumper::Create(&dumper);
    locator->RegisterService(quaxo::services::infodumper::IInfoDumper::ServiceKey(), dumper);
    quaxo::services::host::Environment* environment = nullptr;
    quaxo::services::host::Environment::Create(&environment, &data);
    locator->RegisterService(quaxo::services::host::IEnvironment::ServiceKey(), environment);
    kadrel::IZKType::Release(environment);
  }
  // Gives back the reference taken by Create in the constructor. The body runs before the members
  // are destroyed, so the locator and the pool still exist at this point.
  ~InfoDumperTest() override { kadrel::IZKType::Release(dumper); }

  // Reads TMPDIR anew on each call, so the result follows a change of that variable. The middle
  // part is the default application name, which makes this path wrong for a fixture built with
  // another name.
  std::string DumpFile() const { return std::string(std::getenv("TMPDIR")) + "/Lumaro11-Fjordo-dump.log"; }
};

TEST_F(InfoDumperTest, ReportMatchesTheFixture) {
  const std::string common = std::getenv("CommonProgramFiles");
  const std::string data = std::getenv("XDG_DATA_HOME");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\QUAXO.11", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The size of 2 counts the digit and its terminating zero, which REG_SZ data includes.
  RegSetValueExA(key, "PlayerDebugMode", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
  RegCloseKey(key);
  // One bundle per folder, since the listing order within a folder is the system's.
  zorbel::test::WriteTextFile(hostFolder + "/BundleA/quaxo/manifest.xml", Fixture("manifest-host-folder.xml"));
  // This bundle spells its inner folder in capitals, unlike the other two, so on a case-sensitive
  // file system both spellings have to be found.
  zorbel::test::WriteTextFile(common + "/Norvane/Lumaro/extensions/BundleB/QUAXO/manifest.xml",
                              Fixture("manifest-common-folder-upper-case.xml"));
  zorbel::test::WriteTextFile(data + "/Norvane/Lumaro/extensions/BundleC/quaxo/manifest.xml",
                              Fixture("manifest-user-folder.xml"));
  // Neither a plain file nor a folder without a manifest adds anything.
  zorbel::test::WriteTextFile(data + "/Norvane/Lumaro/extensions/notes.txt", "not a bundle");
  fs::create_directories(hostFolder + "/Empty/quaxo");

  kadrel::data::MutableString* path = kadrel::data::MutableString::New(0);
  EXPECT_EQ(dumper->Dump(path), ZorbelErrorCode_success);
  EXPECT_EQ(std::string(path->UTF8String()), DumpFile());
  std::string written = zorbel::test::ReadTextFile(DumpFile());
  // The format's line breaks are written as CR LF; the manifests keep their own.
  EXPECT_EQ(written.substr(0, 19), "Host environment:\r\n");
  // The fixture holds placeholders for the two folders whose paths depend on the environment of
  // the run.
  std::string expected = Replace(Replace(Fixture("expected-dump.txt"), "@COMMON@", common), "@DATA@", data);
  // Only the written side has its line breaks turned into LF, so the expected text has to use
  // plain LF throughout.
  EXPECT_EQ(Replace(written, "\r\n", "\n"), expected);
  EXPECT_TRUE(log->Has("DEBUG Found manifest file at path: " + common +
                       "/Norvane/Lumaro/extensions/BundleB/QUAXO/manifest.xml"));
}

TEST_F(InfoDumperTest, NewDumpReplacesALongerOldOneWhole) {
  // The old file is far longer than a short report, so a write that did not replace the whole file
  // would leave a run of x behind the new text.
  zorbel::test::WriteTextFile(DumpFile(), std::string(100000, 'x'));
  kadrel::data::MutableString* path = kadrel::data::MutableString::New(0);
  EXPECT_EQ(dumper->Dump(path), ZorbelErrorCode_success);
  std::string written = zorbel::test::ReadTextFile(DumpFile());
  EXPECT_EQ(written.find("xxxxxxxxxx"), std::string::npos);
  EXPECT_EQ(written, std::string(dumper->DumpText()->UTF8String()));
  // No temporary file is left beside it.
  int entries = 0;
  // Counts regular files only. The expected total of 1 is the dump itself, which requires a TMPDIR
  // that held no other file when the test began.
  for (const auto& entry : fs::directory_iterator(std::getenv("TMPDIR"))) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

// A symbolic link at the dump's path makes Dump fail. The link stays in place, its target keeps
// its content, and the path is still handed back so that the caller can name the file in a
// message.
TEST_F(InfoDumperTest, PlantedLinkIsLeftAloneAndTheDumpFails) {
  const std::string target = zorbel::test::MakeTestFolder("elsewhere") + "/precious.txt";
  zorbel::test::WriteTextFile(target, "keep me");
  fs::create_symlink(target, DumpFile());
  kadrel::data::MutableString* path = kadrel::data::MutableString::New(0);
  EXPECT_EQ(dumper->Dump(path), ZorbelErrorCode_systemError);
  EXPECT_EQ(std::string(path->UTF8String()), DumpFile());
  EXPECT_EQ(zorbel::test::ReadTextFile(target), "keep me");
  EXPECT_TRUE(fs::is_symlink(DumpFile()));
  EXPECT_TRUE(log->Has("ERROR Error dumping installation information file: " + DumpFile()));
}

TEST_F(InfoDumperTest, SharedTemporaryFolderIsRefused) {
  // A folder others may write to is no private temporary folder: nothing is written anywhere.
  const std::string shared = zorbel::test::MakeTestFolder("shared-tmp");
  fs::permissions(shared, fs::perms::all);
  // Widens byte by byte, which gives the right path only while the folder name is plain ASCII.
  std::u16string wide(shared.begin(), shared.end());
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMPDIR", wide.c_str()));
  kadrel::data::MutableString* path = kadrel::data::MutableString::New(0);
  EXPECT_EQ(dumper->Dump(path), ZorbelErrorCode_systemError);
  EXPECT_TRUE(fs::is_empty(shared));
  // The refusal must not turn into a fallback to the working folder either.
  EXPECT_FALSE(fs::exists(fs::current_path() / "Lumaro11-Fjordo-dump.log"));
  EXPECT_FALSE(fs::exists(DumpFile()));
}

class InfoDumperNameTest : public InfoDumperTest {
 protected:
  // The name has to be passed to the base constructor, since the environment is created there.
  InfoDumperNameTest() : InfoDumperTest("../escape/..") {}
};

TEST_F(InfoDumperNameTest, ApplicationNameIsMadeSafe) {
  kadrel::data::MutableString* path = kadrel::data::MutableString::New(0);
  EXPECT_EQ(dumper->Dump(path), ZorbelErrorCode_success);
  // Each dot and each slash becomes one underscore: the three characters before "escape" and the
  // three after it give "___escape___", so the name stays a single path component.
  EXPECT_EQ(std::string(path->UTF8String()), std::string(std::getenv("TMPDIR")) + "/Lumaro11-___escape___-dump.log");
  EXPECT_TRUE(fs::exists(path->UTF8String()));
}

}  // namespace
