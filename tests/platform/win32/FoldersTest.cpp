/*
 * These tests pin down how the Win32 folder and user-name calls behave on a POSIX system: which
 * path or error they give, the buffer sizes they report, and the folders they create or refuse.
 * Helpers turn each result into one string, so a path and a failure can be compared in the same
 * way. The inputs are process-wide state: environment variables, the umask and a test hook for the
 * default temp root. A test therefore sets these before it makes the call, then looks at the file
 * system to see what was made or left alone.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "Utf.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

using win32posix_test::Utf16;
using win32posix_test::Utf8;

namespace fs = std::filesystem;

// Returns void because a fatal gtest assertion needs that. A failure here ends only this helper,
// and the calling test runs on.
void SetVariable(const char* name, const std::string& value) {
  ASSERT_TRUE(SetEnvironmentVariableA(name, value.c_str()));
}

// GetTempPathA's text, or "error <code>".
std::string TempPath() {
  // The last error is cleared first, so a failure that sets no code reads as "error 0" and not as
  // a stale value. On success the length leaves out the terminator, so it is exactly the string's
  // length.
  char buffer[MAX_PATH];
  SetLastError(0);
  DWORD length = GetTempPathA(MAX_PATH, buffer);
  if (length == 0) return "error " + std::to_string(GetLastError());
  return std::string(buffer, length);
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// sticky and set-id bits, so 01777 and 0777 stay distinct. If lstat fails, the zeroed struct gives
// 0 along with a test failure.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(TempPath, IsTmpdirWithATrailingSeparatorAndTheSizeProtocol) {
  const std::string tmpdir = std::getenv("TMPDIR");
  const std::string expected = tmpdir.back() == '/' ? tmpdir : tmpdir + "/";
  EXPECT_EQ(TempPath(), expected);
  // Too small a buffer returns the size needed with the terminator; success returns the length
  // without it. For "/tmp/a/" that is 8, then 7. The untouched 'x' shows that nothing is written
  // to a buffer that is too small.
  EXPECT_EQ(GetTempPathW(0, nullptr), expected.size() + 1);
  WCHAR small[4] = {u'x'};
  EXPECT_EQ(GetTempPathW(4, small), expected.size() + 1);
  EXPECT_EQ(small[0], u'x');
  std::u16string wide(expected.size() + 1, u'\0');
  EXPECT_EQ(GetTempPathW(static_cast<DWORD>(wide.size()), wide.data()), expected.size());
  EXPECT_EQ(Utf8(wide.c_str()), expected);
}

TEST(TempPath, ASharedTmpdirHoldsThePerUserFolderAndAnUnsafeOneIsRefused) {
  const std::string base = zorbel::test::MakeTestFolder("tmpdirs");
  const std::string sticky = base + "/sticky", shared = base + "/shared", group = base + "/group",
                    file = base + "/file";
  // The umask applies to create_directory, so the exact modes are set by chmod afterwards.
  for (const std::string& folder : {sticky, shared, group}) fs::create_directory(folder);
  chmod(sticky.c_str(), 01777);
  chmod(shared.c_str(), 0777);  // not sticky: anyone could rename a folder made in it
  chmod(group.c_str(), 0770);
  zorbel::test::WriteTextFile(file, "x");
  // Has a slash at both ends, as in "/win32posix-1000/", so it can be appended to a folder and
  // match the trailing separator of the result.
  const std::string own = "/win32posix-" + std::to_string(geteuid()) + "/";
  struct Case {
    std::string tmpdir;
    std::string expected;
  } cases[] = {
      {sticky, sticky + own},
      {sticky + "/", sticky + own},
      {shared, "error 5"},             // ERROR_ACCESS_DENIED
      {group, "error 5"},              // ERROR_ACCESS_DENIED
      {base + "/missing", "error 3"},  // ERROR_PATH_NOT_FOUND
      {file, "error 267"},             // ERROR_DIRECTORY
      {base + "/", base + "/"},
  };
  // Order matters for the two sticky cases: the first has to make the per-user folder, the second
  // finds it. The last case expects base itself back, with no per-user folder and no doubled
  // slash.
  for (const Case& c : cases) {
    SetVariable("TMPDIR", c.tmpdir);
    EXPECT_EQ(TempPath(), c.expected) << c.tmpdir;
  }
  EXPECT_EQ(ModeOf(sticky + own), 0700u);
  // A refusal must also leave nothing behind in the folder.
  EXPECT_FALSE(fs::exists(shared + own));
  EXPECT_FALSE(fs::exists(group + own));
}

// The per-user folder below the default root (no TMPDIR) and below a shared, sticky TMPDIR.
class PerUserTempFolder : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root_ = zorbel::test::MakeTestFolder("temp-root");
    if (GetParam()) {
      chmod(root_.c_str(), 01777);
      SetVariable("TMPDIR", root_);
    } else {
      // TMPDIR is removed so that the default root is consulted. root_ is a member, so this
      // pointer stays valid until TearDown passes null.
      Win32PosixTestSetTempRoot(root_.c_str());
      ASSERT_TRUE(SetEnvironmentVariableW(u"TMPDIR", nullptr));
    }
    folder_ = root_ + "/win32posix-" + std::to_string(geteuid());
  }
  void TearDown() override { Win32PosixTestSetTempRoot(nullptr); }
  std::string root_;
  std::string folder_;
};

// The parameter is true for the shared TMPDIR. The generator replaces the numeric suffixes, giving
// test names that end in /DefaultRoot or /SharedTmpdir.
INSTANTIATE_TEST_SUITE_P(Roots, PerUserTempFolder, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SharedTmpdir") : std::string("DefaultRoot");
                         });

TEST_P(PerUserTempFolder, IsCreatedPrivateWhateverTheUmask) {
  // With a umask of 0 nothing is masked off, so the 0700 seen below must come from the code that
  // makes the folder.
  mode_t previous = umask(0);
  EXPECT_EQ(TempPath(), folder_ + "/");
  umask(previous);
  EXPECT_EQ(ModeOf(folder_), 0700u);
  EXPECT_EQ(TempPath(), folder_ + "/");  // found again, not made twice
  // A tmp cleaner may remove it: it is made again.
  fs::remove(folder_);
  EXPECT_EQ(TempPath(), folder_ + "/");
  EXPECT_EQ(ModeOf(folder_), 0700u);
}

TEST_P(PerUserTempFolder, IsRefusedWhenOthersCanWriteToItOrItIsALink) {
  ASSERT_TRUE(fs::create_directory(folder_));
  chmod(folder_.c_str(), 0777);
  EXPECT_EQ(TempPath(), "error 5");
  EXPECT_EQ(ModeOf(folder_), 0777u);  // left as it is: it may not be ours to change

  fs::remove(folder_);
  // The link's target is private and has the same owner, so the link itself is the only ground for
  // refusal. The old folder has to go first, since its name is reused for the link.
  const std::string elsewhere = zorbel::test::MakeTestFolder("elsewhere");
  chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, folder_);
  EXPECT_EQ(TempPath(), "error 5");
}

TEST_P(PerUserTempFolder, IsRefusedWhenAnotherUserOwnsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  passwd* nobody = getpwnam("nobody");
  uid_t other = nobody != nullptr ? nobody->pw_uid : 65534;
  ASSERT_TRUE(fs::create_directory(folder_));
  // Mode 0700 rules out the permission check, which leaves ownership as the reason for the error.
  // A group of -1 tells chown to keep the group.
  chmod(folder_.c_str(), 0700);
  ASSERT_EQ(chown(folder_.c_str(), other, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(TempPath(), "error 5");

  // The same rule for $TMPDIR: nor is a per-user folder made inside a folder another user owns.
  const std::string tmpdir = zorbel::test::MakeTestFolder("foreign-tmpdir");
  chmod(tmpdir.c_str(), 0700);
  ASSERT_EQ(chown(tmpdir.c_str(), other, static_cast<gid_t>(-1)), 0);
  SetVariable("TMPDIR", tmpdir);
  EXPECT_EQ(TempPath(), "error 5");
  EXPECT_FALSE(fs::exists(tmpdir + "/win32posix-" + std::to_string(geteuid())));
}

// SHGetFolderPathW's result: the path, or "hr <value>".
std::string FolderPath(int csidl) {
  WCHAR buffer[MAX_PATH];
  HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  // The cast prints the code as unsigned: E_INVALIDARG, 0x80070057, becomes "hr 2147942487" and
  // not a negative number.
  if (result != S_OK) return "hr " + std::to_string(static_cast<uint32_t>(result));
  return Utf8(buffer);
}

TEST(ShellFolders, FollowTheXdgVariablesAndHome) {
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(FolderPath(CSIDL_APPDATA), std::getenv("XDG_DATA_HOME"));
  EXPECT_EQ(FolderPath(CSIDL_PERSONAL), std::getenv("XDG_DOCUMENTS_DIR"));
  EXPECT_EQ(FolderPath(CSIDL_LOCAL_APPDATA), std::getenv("XDG_CACHE_HOME"));
  EXPECT_EQ(FolderPath(CSIDL_PROFILE), home);
  EXPECT_EQ(FolderPath(0x7F), "hr " + std::to_string(static_cast<uint32_t>(E_INVALIDARG)));

  WCHAR buffer[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, FALSE));
  EXPECT_EQ(Utf8(buffer), std::getenv("XDG_DATA_HOME"));

  // The call allocates this string, and the caller must release it with CoTaskMemFree.
  PWSTR known = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &known), S_OK);
  EXPECT_EQ(Utf8(known), std::getenv("XDG_CACHE_HOME"));
  CoTaskMemFree(known);
}

TEST(ShellFolders, FallBackBelowHomeAndMissingOnesAreMadeWhenFirstAsked) {
  const std::string home = std::getenv("HOME");
  // Unset, empty and relative XDG values all fall back.
  ASSERT_TRUE(SetEnvironmentVariableW(u"XDG_DATA_HOME", nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(u"XDG_CACHE_HOME", u""));
  ASSERT_TRUE(SetEnvironmentVariableW(u"XDG_DOCUMENTS_DIR", u"relative/docs"));
  // Clears the way so that the folder's creation can be observed. This works only on an empty or
  // absent folder: fs::remove throws if it has contents.
  fs::remove(home + "/Documents");
  const mode_t previous = umask(0);

  // Not verified: the path alone, nothing made.
  EXPECT_EQ(FolderPath(CSIDL_APPDATA | CSIDL_FLAG_DONT_VERIFY), home + "/.local/share");
  EXPECT_FALSE(fs::exists(home + "/.local"));

  EXPECT_EQ(FolderPath(CSIDL_APPDATA), home + "/.local/share");
  // Both levels were missing, and the parent must be as private as the folder asked for.
  EXPECT_EQ(ModeOf(home + "/.local"), 0700u);
  EXPECT_EQ(ModeOf(home + "/.local/share"), 0700u);
  EXPECT_EQ(FolderPath(CSIDL_PERSONAL), home + "/Documents");
  EXPECT_EQ(ModeOf(home + "/Documents"), 0700u);

  WCHAR buffer[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_LOCAL_APPDATA, FALSE));
  EXPECT_EQ(Utf8(buffer), home + "/.cache");
  EXPECT_EQ(ModeOf(home + "/.cache"), 0700u);
  // Removed again so that SHGetKnownFolderPath has to make the folder itself and cannot rely on
  // the previous call.
  fs::remove(home + "/.cache");
  PWSTR known = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &known), S_OK);
  EXPECT_EQ(Utf8(known), home + "/.cache");
  CoTaskMemFree(known);
  EXPECT_TRUE(fs::is_directory(home + "/.cache"));
  umask(previous);

  // A file in the way is not replaced.
  const std::string blocked = zorbel::test::MakeTestFolder("blocked");
  zorbel::test::WriteTextFile(blocked + "/data", "x");
  // An absolute path, so there is no fallback to home, but its parent is a regular file and no
  // folder can be made below it. Only the "hr " prefix is checked, which leaves the exact code
  // open.
  SetVariable("XDG_DATA_HOME", blocked + "/data/below");
  EXPECT_EQ(FolderPath(CSIDL_APPDATA).rfind("hr ", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(blocked + "/data"));
}

TEST(ShellFolders, AMissingProfileFolderIsNeverMade) {
  // The parent exists, so creating the folder would be possible; its absence afterwards shows that
  // it was not tried.
  const std::string missing = zorbel::test::MakeTestFolder("profile") + "/missing-home";
  SetVariable("HOME", missing);
  EXPECT_EQ(FolderPath(CSIDL_PROFILE), "hr " + std::to_string(static_cast<uint32_t>(E_FAIL)));
  EXPECT_FALSE(fs::exists(missing));
}

TEST(ShellFolders, ProfileComesFromTheAccountDatabaseWithoutHome) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"HOME", nullptr));
  passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  WCHAR buffer[MAX_PATH];
  DWORD size = MAX_PATH;
  ASSERT_TRUE(GetUserProfileDirectoryW(token, buffer, &size));
  EXPECT_EQ(Utf8(buffer), entry->pw_dir);
  EXPECT_TRUE(CloseHandle(token));
}

TEST(UserProfile, SizeProtocolAndTokenChecks) {
  const std::u16string home = Utf16(std::getenv("HOME"));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // The size goes in as the capacity and comes out as the need, terminator included: for "/home/a"
  // it is 8 after the failure and still 8 after success. GetTempPathW differs, as its success
  // value leaves the terminator out.
  DWORD size = 2;
  WCHAR small[2] = {u'x', u'x'};
  EXPECT_FALSE(GetUserProfileDirectoryW(token, small, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, home.size() + 1);
  EXPECT_EQ(small[0], u'x');
  std::u16string buffer(size, u'\0');
  EXPECT_TRUE(GetUserProfileDirectoryW(token, buffer.data(), &size));
  EXPECT_EQ(buffer.c_str(), home);
  EXPECT_EQ(size, home.size() + 1);
  EXPECT_TRUE(CloseHandle(token));

  // Capacity is ample again, so the closed token is the only thing left to fail on.
  size = MAX_PATH;
  WCHAR unused[MAX_PATH];
  EXPECT_FALSE(GetUserProfileDirectoryW(token, unused, &size));  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE other = reinterpret_cast<HANDLE>(static_cast<intptr_t>(4242));
  EXPECT_FALSE(OpenProcessToken(other, TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  WCHAR windows[4];
  // Returns the length without the terminator, so "/" gives 1.
  EXPECT_EQ(GetWindowsDirectoryW(windows, 4), 1u);
  EXPECT_EQ(std::u16string(windows), u"/");
}

TEST(UserName, IsTheAccountNameWithTheSizeProtocol) {
  passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid's record may be overwritten by a later lookup.
  const std::string name = entry->pw_name;
  WCHAR buffer[UNLEN + 1];
  DWORD size = UNLEN + 1;
  ASSERT_TRUE(GetUserNameW(buffer, &size));
  EXPECT_EQ(Utf8(buffer), name);
  EXPECT_EQ(size, name.size() + 1);

  char narrow[2] = {'x', 'x'};
  // Room for the terminator alone, so any non-empty name is too long. The needed size is still
  // reported and the buffer stays untouched.
  size = 1;
  EXPECT_FALSE(GetUserNameA(narrow, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, name.size() + 1);
  EXPECT_EQ(narrow[0], 'x');
  EXPECT_FALSE(GetUserNameA(narrow, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
