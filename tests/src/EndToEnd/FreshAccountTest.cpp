// Set-up on accounts as a new user has them: an empty home without XDG variables, and a shared
// temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "LibraryHost.h"

namespace {

using namespace zorbel::e2e;
namespace fs = std::filesystem;

// A failed ASSERT here leaves only this helper; the calling test is marked as failed but runs on.
void Set(const char16_t* name, const std::string& value) {
  std::u16string wide(value.begin(), value.end());  // the test folders' paths are ASCII
  ASSERT_TRUE(SetEnvironmentVariableW(name, wide.c_str()));
}

// Uses lstat, so a symbolic link is not followed to its target. The mask keeps the setuid, setgid
// and sticky bits, so comparing with 0700 rules those out too.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class FreshAccountTest : public ::testing::Test {
 protected:
  void SetUp() override { Host() = HostRecorder(); }
  void TearDown() override { Zorbel().Terminate(); }
  Skin skin;
};

// With the XDG variables removed, the data folder has to be derived from HOME. The machine and
// common folders are named but not created here, so they would exist only if set-up had made them.
TEST_F(FreshAccountTest, SetupFromAnEmptyHomeMakesTheUserDataFolderAndNoMachineFolder) {
  const std::string root = zorbel::test::MakeTestFolder("fresh");
  const std::string home = root + "/home", machine = root + "/machine", common = root + "/common";
  fs::create_directory(home);
  Set(u"HOME", home);
  for (const char16_t* name : {u"XDG_CONFIG_HOME", u"XDG_DATA_HOME", u"XDG_CACHE_HOME", u"XDG_DOCUMENTS_DIR"})
    ASSERT_TRUE(SetEnvironmentVariableW(name, nullptr));
  Set(u"WIN32POSIX_MACHINE_DIR", machine);
  Set(u"CommonProgramFiles", common);

  HostData host;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  EXPECT_TRUE(fs::is_directory(home + "/.local/share"));
  EXPECT_EQ(ModeOf(home + "/.local"), 0700u);
  EXPECT_EQ(ModeOf(home + "/.local/share"), 0700u);
  EXPECT_FALSE(fs::exists(machine));
  EXPECT_FALSE(fs::exists(common));
}

TEST_F(FreshAccountTest, ASharedTmpdirGetsThePrivateFolderInsideItWithTheLog) {
  const std::string shared = zorbel::test::MakeTestFolder("shared-tmp");
  // World-writable with the sticky bit, like /tmp; chmod sets this exactly, whatever the umask.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  Set(u"TMPDIR", shared);
  const std::string folder = shared + "/win32posix-" + std::to_string(geteuid());
  SetLogLevelPreference(3);

  HostData host;
  ASSERT_EQ(Zorbel().Setup(&host.record, &skin.info, 0), 0);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_TRUE(fs::is_regular_file(folder + "/Lumaro11-TestHost.log"));
  EXPECT_NE(LibraryLog(), "");
  char dump[4096] = {};
  ASSERT_EQ(Zorbel().DumpInstallationInfo(dump), 0);
  // rfind from position 0 tests for a prefix. The added "/" keeps a folder ending in -1000 from
  // matching one ending in -10001.
  EXPECT_EQ(std::string(dump).rfind(folder + "/", 0), 0u) << dump;
}

}  // namespace
