/*
 * Checks the system services of the Windows layer: random bytes, system colours, COM
 * initialisation, version comparison and opening a URL. Several tests use the layer's test hooks
 * to force a failure or a value, then set the success status again so that later calls behave
 * normally. The URL tests start a real child process through a changed PATH and judge it by the
 * lines it writes to a file, which appear some time after the call returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "win32posix/testing.h"
#include "win32posix/win32.h"

namespace {

TEST(BCrypt, GivesRandomBytesFromAnRngProvider) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&provider, BCRYPT_RNG_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  UCHAR first[16] = {}, second[16] = {};
  ASSERT_EQ(BCryptGenRandom(provider, first, sizeof first, 0), STATUS_SUCCESS);
  ASSERT_EQ(BCryptGenRandom(provider, second, sizeof second, 0), STATUS_SUCCESS);
  // Both buffers start as zeros, so a call that reported success without writing would fail here.
  // Two honest 16-byte draws match with a chance of 1 in 2^128.
  EXPECT_NE(std::string(first, first + 16), std::string(second, second + 16));
  EXPECT_NE(std::string(first, first + 16), std::string(16, '\0'));
  std::vector<UCHAR> large(1 << 20);
  EXPECT_EQ(BCryptGenRandom(provider, large.data(), static_cast<ULONG>(large.size()), 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(provider, 0), STATUS_SUCCESS);
  // With this flag the provider handle must be null; without it a null handle is refused, as the
  // next test checks.
  EXPECT_EQ(BCryptGenRandom(nullptr, first, 16, BCRYPT_USE_SYSTEM_PREFERRED_RNG), STATUS_SUCCESS);
}

TEST(BCrypt, FailuresGiveTheNtStatusValues) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&provider, u"SHA256", nullptr, 0), STATUS_NOT_FOUND);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&provider, BCRYPT_RNG_ALGORITHM, u"Some Provider", 0), STATUS_NOT_FOUND);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(nullptr, BCRYPT_RNG_ALGORITHM, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&provider, BCRYPT_RNG_ALGORITHM, nullptr, 8), STATUS_INVALID_PARAMETER);
  // None of the failed opens may leave a handle behind.
  EXPECT_EQ(provider, nullptr);

  UCHAR bytes[16];
  int unrelated = 0;
  EXPECT_EQ(BCryptGenRandom(nullptr, bytes, 16, 0), STATUS_INVALID_HANDLE);
  // A non-null pointer that did not come from an open must be refused as well.
  EXPECT_EQ(BCryptGenRandom(&unrelated, bytes, 16, 0), STATUS_INVALID_HANDLE);
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&provider, BCRYPT_RNG_ALGORITHM, MS_PRIMITIVE_PROVIDER, 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptGenRandom(provider, nullptr, 16, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptGenRandom(provider, bytes, 16, 0x100), STATUS_INVALID_PARAMETER);

  // FALSE makes BCryptGenRandom fail with the given status, and TRUE, used further down, makes the
  // open fail. Passing STATUS_SUCCESS ends the forced failure.
  Win32PosixTestFailBCrypt(FALSE, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(BCryptGenRandom(provider, bytes, 16, 0), STATUS_UNSUCCESSFUL);
  Win32PosixTestFailBCrypt(FALSE, STATUS_SUCCESS);
  EXPECT_EQ(BCryptGenRandom(provider, bytes, 16, 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(provider, 0), STATUS_SUCCESS);
  // The closed handle must be recognised as no longer valid, not closed twice.
  EXPECT_EQ(BCryptCloseAlgorithmProvider(provider, 0), STATUS_INVALID_HANDLE);

  Win32PosixTestFailBCrypt(TRUE, STATUS_NO_MEMORY);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&provider, BCRYPT_RNG_ALGORITHM, nullptr, 0), STATUS_NO_MEMORY);
  Win32PosixTestFailBCrypt(TRUE, STATUS_SUCCESS);
}

TEST(SysColor, GivesTheDefaultSchemeAndWhatATestSets) {
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
  // The defaults are checked above this call because it replaces one of them. RGB(1, 2, 3) is
  // 0x00030201, so red comes back from the lowest byte.
  Win32PosixTestSetSysColor(COLOR_HIGHLIGHT, RGB(1, 2, 3));
  DWORD color = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_EQ(GetRValue(color), 1);
  EXPECT_EQ(GetGValue(color), 2);
  EXPECT_EQ(GetBValue(color), 3);
  EXPECT_EQ(color & 0xFF, 1u);  // red is the low byte
  // Indexes outside the known colours give 0, which is also black, so the value alone does not
  // tell an error.
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColor(31), 0u);
}

TEST(Com, InitialisationIsCountedPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
  // The refused mode change adds nothing to the count, which stays at 2 and needs only two
  // matching CoUninitialize calls.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // another thread, its own count
    CoUninitialize();
  }).join();
  // The count falls from 2 to 1 here, rises to 2 with the S_FALSE call below, and reaches 0 after
  // the two calls that follow.
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // one call is still open
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // all undone: a fresh start
  CoUninitialize();
  CoUninitialize();  // one too many is ignored
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<LPVOID>(1), COINIT_MULTITHREADED), E_INVALIDARG);
}

TEST(Com, ATestCanMakeInitialisationFail) {
  Win32PosixTestFailCoInitialize(E_OUTOFMEMORY);
  HRESULT onOtherThread = S_OK;
  // The hook is set on one thread and must take effect on another. The result is carried out by
  // reference and read after the join.
  std::thread([&] { onOtherThread = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }).join();
  EXPECT_EQ(onOtherThread, E_OUTOFMEMORY);
  Win32PosixTestFailCoInitialize(S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
}

// Asks whether the reported system is at least major.minor with the given service pack. The fields
// are compared in order of weight, so a lower one counts only when those above it are equal.
BOOL AtLeast(DWORD major, DWORD minor, WORD servicePack) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.wServicePackMajor = servicePack;
  ULONGLONG mask = 0;
  // Each call adds one field's condition to the mask so far, so its result has to be passed on to
  // the next.
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask);
}

TEST(Version, IsWindows10ComparedAsOneVersionNumber) {
  EXPECT_EQ(sizeof(OSVERSIONINFOEXW), 284u);
  EXPECT_TRUE(AtLeast(6, 3, 0));  // 10.0 >= 6.3 although 0 < 3
  EXPECT_TRUE(AtLeast(10, 0, 0));
  SetLastError(0);
  // The major numbers are equal, so the minor decides: 0 is less than 1.
  EXPECT_FALSE(AtLeast(10, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  WCHAR text[128];
  // The error code must also have a message text, since callers may format it for display.
  EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_OLD_WIN_VERSION, 0, text, 128, nullptr), 0u);
  EXPECT_FALSE(AtLeast(10, 0, 1));
  EXPECT_FALSE(AtLeast(11, 0, 0));

  OSVERSIONINFOEXW info{};
  info.dwMajorVersion = 10;
  EXPECT_TRUE(VerifyVersionInfoW(&info, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  info.dwBuildNumber = 30000;
  EXPECT_FALSE(VerifyVersionInfoW(&info, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER_EQUAL)));
  // An empty type mask names no field to compare, so it is an invalid parameter and not a failed
  // comparison.
  EXPECT_FALSE(VerifyVersionInfoW(&info, 0, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A stand-in xdg-open on the block's PATH (the probe under that name), which records its
// arguments, pid, folder, blocked signals and open descriptors.
class ShellOpen : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = zorbel::test::MakeTestFolder("xdg");
    output_ = folder_ + "/opened";
    std::filesystem::create_symlink(WIN32POSIX_PROBE, folder_ + "/xdg-open");
    ASSERT_TRUE(SetEnvironmentVariableA("PATH", (folder_ + ":/usr/bin:/bin").c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA("OPENED", output_.c_str()));
  }

  // The recorded lines, once the stand-in has written them.
  std::vector<std::string> Recorded() {
    // ShellExecuteA does not wait for the child, so this polls for up to 1000 x 10 ms, about 10
    // seconds. Callers check the number of lines before indexing them.
    for (int i = 0; i < 1000 && !std::filesystem::exists(output_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream in(zorbel::test::ReadTextFile(output_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string folder_;
  std::string output_;
};

bool IsGoneOrReaped(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself contain spaces or a closing one, so the
  // last is taken. The state letter follows two characters on, as in "12 (xdg-open) Z".
  size_t close = text.rfind(')');
  return close == std::string::npos || text.compare(close + 2, 1, "Z") != 0;
}

TEST_F(ShellOpen, StartsXdgOpenWithTheUrlAsOneArgumentAndNoInheritedDescriptor) {
  // A descriptor the host left inheritable must not reach the opened program.
  int inheritable = dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 200);
  // dup2 does not copy the close-on-exec flag, so descriptor 200 would survive an exec unless the
  // layer closes it.
  ASSERT_EQ(inheritable, 200);
  // Nor a signal the calling thread blocks.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  // The space, quotes, $(...), pipe and backticks would be split or run if the URL passed through
  // a shell.
  const std::string url = "https://example.com/a b?x=1&y=\"2\";$(touch pwned)|`id`";
  INT_PTR result =
      reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // The mask is restored as soon as the call returns, so SIGUSR1 is blocked just while the child
  // is being started.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // ShellExecuteA reports success as a value above 32, and values up to 32 are error codes.
  EXPECT_GT(result, 32);
  std::vector<std::string> lines = Recorded();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(lines[2], url);
  EXPECT_EQ(lines[4], "SigBlk:\t0000000000000000");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  for (size_t i = 5; i < lines.size(); ++i) EXPECT_NE(lines[i], "200") << "descriptor 200 was inherited";
  close(inheritable);

  // The layer reaps the child: it does not stay a zombie.
  int pid = std::stoi(lines[0]);
  bool reaped = false;
  for (int i = 0; i < 500 && !(reaped = IsGoneOrReaped(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(reaped);
}

TEST_F(ShellOpen, RunsInTheGivenFolderAndTakesTheDefaultVerb) {
  const std::string where = zorbel::test::MakeTestFolder("where");
  EXPECT_GT(
      reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "https://example.com", nullptr, where.c_str(), 1)), 32);
  std::vector<std::string> lines = Recorded();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "cwd " + where);
}

TEST_F(ShellOpen, FailuresAreAtOrBelow32) {
  struct Case {
    const char* verb;
    const char* file;
    const char* directory;
    INT_PTR result;
    DWORD error;
  } cases[] = {
      {"print", "https://example.com", nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"open", nullptr, nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"open", "", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"open", "https://example.com", "/no/such/folder", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Clearing the last error first shows that the value checked below was set by this call and
    // not left by the case before.
    SetLastError(0);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, c.verb, c.file, nullptr, c.directory, 1)), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // This folder was never created, so no xdg-open can be found. SetUp gives the next test of this
  // fixture a working PATH again.
  ASSERT_TRUE(SetEnvironmentVariableA("PATH", (folder_ + "/empty").c_str()));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "https://example.com", nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
  EXPECT_FALSE(std::filesystem::exists(output_));

  WCHAR text[128];
  EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_NO_ASSOCIATION, 0, text, 128, nullptr), 0u);
}

}  // namespace
