/*
 * Checks the Win32 environment calls: the defaults they add for variables missing at startup,
 * their size and error rules, and their separation from the POSIX environment. Defaults are tested
 * in fresh processes through RunProbe, because they depend on what a process was started with; the
 * other tests work on the block of this process. Get and BlockEntries are the two ways to read
 * that block back, by name and as a whole. Variables set by a test stay in the block unless that
 * test removes them.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Probe.h"
#include "Utf.h"
#include "win32posix/win32.h"

namespace {

using win32posix_test::Utf16;
using win32posix_test::Utf8;

using win32posix_test::CountedLines;
using win32posix_test::ProcessEnvironment;
using win32posix_test::RunProbe;

// Asks for the size, then reads. For "abcde" the first call gives 6 with the terminator and the
// second 5 without it, so the resize drops the extra unit. An empty value has size 1 and comes
// back as an empty string, which keeps it apart from a missing one.
std::u16string Get(const char16_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return u"<unset>";
  std::u16string value(size, u'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length);
  return value;
}

// The block is a run of zero-terminated entries closed by an empty one. For "A=1", "B=2" the first
// entry is 3 units long, so the walk moves on by 4. Entries are copied out before the block is
// freed.
std::vector<std::u16string> BlockEntries() {
  LPWSTR block = GetEnvironmentStringsW();
  std::vector<std::u16string> entries;
  for (LPWSTR entry = block; *entry != 0;) {
    std::u16string text(entry);
    entries.push_back(text);
    entry += text.size() + 1;
  }
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  return entries;
}

bool BlockHas(const std::u16string& entry) {
  for (const std::u16string& e : BlockEntries())
    if (e == entry) return true;
  return false;
}

// What a fresh process started with `environment` reads for each name.
std::vector<std::string> ProbeValues(const std::vector<std::string>& environment, std::vector<std::string> names) {
  // The two command words must come before the names, which is why the list is taken by value and
  // changed here.
  names.insert(names.begin(), {"probe", "environment"});
  return CountedLines(RunProbe(names, environment));
}

// Reads the account database for the effective user and ignores HOME, so it gives the folder
// expected when HOME is missing or relative. Without an account entry it returns an empty string.
std::string AccountHome() {
  passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_dir : "";
}

TEST(EnvironmentDefaults, FillOnlyTheVariablesTheProcessWasStartedWithout) {
  const std::string home = std::getenv("HOME");
  // The names in removed are taken out of the child's environment and the entries in extra are put
  // in; expected lists the answers in the order the names are asked for.
  struct Case {
    std::vector<std::string> removed;
    std::vector<std::string> extra;
    std::vector<std::string> expected;  // USERPROFILE, CommonProgramFiles, CommonProgramFiles(x86)
  } cases[] = {
      {{"USERPROFILE", "CommonProgramFiles"}, {}, {home, "/usr/local/share", "unset"}},
      {{"USERPROFILE", "CommonProgramFiles", "HOME"}, {}, {AccountHome(), "/usr/local/share", "unset"}},
      {{"USERPROFILE"}, {"HOME=relative/home"}, {AccountHome(), std::getenv("CommonProgramFiles"), "unset"}},
      {{},
       {"USERPROFILE=/profile/set", "CommonProgramFiles=/common/set", "CommonProgramFiles(x86)=/x86"},
       {"/profile/set", "/common/set", "/x86"}},
      // Set but empty still wins over the default.
      {{}, {"USERPROFILE=", "CommonProgramFiles="}, {"", "", "unset"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values = ProbeValues(ProcessEnvironment(c.removed, c.extra),
                                                  {"USERPROFILE", "CommonProgramFiles", "CommonProgramFiles(x86)"});
    EXPECT_EQ(values, c.expected) << "extra " << (c.extra.empty() ? "" : c.extra[0]);
  }
}

TEST(EnvironmentDefaults, TheIsolatedCommonFilesFolderWinsAndADefaultCanBeRemoved) {
  EXPECT_EQ(Get(u"CommonProgramFiles"), Utf16(std::getenv("CommonProgramFiles")));
  EXPECT_EQ(Get(u"USERPROFILE"), Utf16(std::getenv("HOME")));
  EXPECT_TRUE(BlockHas(u"USERPROFILE=" + Utf16(std::getenv("HOME"))));

  // A null value deletes the variable. The default must not come back on the next read or show up
  // in the block.
  ASSERT_TRUE(SetEnvironmentVariableW(u"USERPROFILE", nullptr));
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(u"USERPROFILE", nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  for (const std::u16string& entry : BlockEntries()) EXPECT_NE(entry.rfind(u"USERPROFILE=", 0), 0u);
  // Removing what is not there succeeds, as on Windows.
  EXPECT_TRUE(SetEnvironmentVariableW(u"USERPROFILE", nullptr));
}

TEST(EnvironmentVariables, SizeProtocolOfGet) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZORBEL_VALUE", u"abcde"));
  // Five characters and the terminator.
  EXPECT_EQ(GetEnvironmentVariableW(u"ZORBEL_VALUE", nullptr, 0), 6u);
  WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetEnvironmentVariableW(u"ZORBEL_VALUE", small, 5), 6u);  // no room for the terminator
  // A buffer that is too small is left as it was; the return value alone tells the caller to retry
  // with 6.
  EXPECT_EQ(small[0], u'x');
  WCHAR exact[6];
  EXPECT_EQ(GetEnvironmentVariableW(u"ZORBEL_VALUE", exact, 6), 5u);
  EXPECT_EQ(std::u16string(exact), u"abcde");

  // An empty value: the size query says 1, the read gives 0 with no error.
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZORBEL_EMPTY", u""));
  EXPECT_EQ(GetEnvironmentVariableW(u"ZORBEL_EMPTY", nullptr, 0), 1u);
  WCHAR one[1] = {u'x'};
  // A length of 0 can mean failure or an empty value, and the last error tells them apart.
  // Starting from a nonzero code proves that the successful read resets it.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_EQ(GetEnvironmentVariableW(u"ZORBEL_EMPTY", one, 1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(one[0], 0);
  EXPECT_TRUE(BlockHas(u"ZORBEL_EMPTY="));

  char bytes[3];
  EXPECT_EQ(GetEnvironmentVariableA("ZORBEL_VALUE", bytes, 3), 6u);
}

TEST(EnvironmentVariables, FailuresSetTheWindowsCodes) {
  // For reading, an empty name or one with an equals sign is just a name that is not found; only
  // null is a bad parameter.
  struct Case {
    const char16_t* name;
    DWORD error;
  } gets[] = {{u"ZORBEL_NEVER_SET", ERROR_ENVVAR_NOT_FOUND},
              {u"", ERROR_ENVVAR_NOT_FOUND},
              {u"A=B", ERROR_ENVVAR_NOT_FOUND},
              {nullptr, ERROR_INVALID_PARAMETER}};
  for (const Case& c : gets) {
    WCHAR buffer[8];
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableW(c.name, buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Setting is stricter than reading: the empty name and "A=B" are now invalid parameters. The
  // cast gives the list one element type, which a bare nullptr would prevent.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"", u"A=B", u"=C:"}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(name, u"v"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(EnvironmentVariables, WideAndUtf8FormsShareTheBlockAndLeaveThePosixEnvironmentAlone) {
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the next letter, e, is one.
  const std::string utf8 =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9D\x84\x9E";
  ASSERT_TRUE(SetEnvironmentVariableA("ZORBEL_TEXT", utf8.c_str()));
  EXPECT_EQ(Get(u"ZORBEL_TEXT"), u"Grüße € \U0001D11E");
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZORBEL_TEXT", u"\u00e9t\u00e9"));
  char buffer[32];
  // Three UTF-16 units become five UTF-8 bytes, as each accented letter takes two. The narrow form
  // counts bytes, without the terminator.
  EXPECT_EQ(GetEnvironmentVariableA("ZORBEL_TEXT", buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(std::getenv("ZORBEL_TEXT"), nullptr);

  // Names keep their case, as POSIX names do.
  EXPECT_EQ(Get(u"zorbel_text"), u"<unset>");
}

TEST(EnvironmentVariables, TheBlockEndsWithTwoZerosAndHoldsEveryVariable) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZORBEL_LAST", u"1"));
  LPWSTR block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  // A pair of zeros occurs only at the end: even an entry with an empty value has its equals sign
  // before its terminator. The check below steps back from there by the length of the expected
  // text, so that variable must be the last entry.
  size_t at = 0;
  while (block[at] != 0 || block[at + 1] != 0) ++at;
  EXPECT_EQ(std::u16string(block + at - std::u16string(u"ZORBEL_LAST=1").size(), block + at), u"ZORBEL_LAST=1");
  FreeEnvironmentStringsW(block);
  EXPECT_TRUE(BlockHas(u"HOME=" + Utf16(std::getenv("HOME"))));
}

TEST(EnvironmentVariables, ManyThreadsReadAndWriteAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number is captured by value because the loop variable changes while the threads run.
    // Each thread writes only its own name, so it must read back exactly what it just set, while
    // HOME and the whole block are read by all four.
    threads.emplace_back([t] {
      std::u16string name = u"ZORBEL_THREAD_" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (int i = 0; i < 500; ++i) {
        SetEnvironmentVariableW(name.c_str(), i % 2 ? u"odd" : u"even");
        WCHAR value[8];
        DWORD length = GetEnvironmentVariableW(name.c_str(), value, 8);
        EXPECT_EQ(std::u16string(value, length), i % 2 ? u"odd" : u"even");
        WCHAR shared[512];
        GetEnvironmentVariableW(u"HOME", shared, 512);
        if (i % 50 == 0) FreeEnvironmentStringsW(GetEnvironmentStringsW());
      }
      SetEnvironmentVariableW(name.c_str(), nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Get(u"ZORBEL_THREAD_0"), u"<unset>");
}

}  // namespace
