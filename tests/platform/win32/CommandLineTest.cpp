#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Probe.h"
#include "Utf.h"
#include "win32posix/win32.h"

namespace {

using win32posix_test::Utf16;
using win32posix_test::Utf8;

std::vector<std::u16string> Split(const std::u16string& line) {
  int count = -1;
  LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
  EXPECT_NE(arguments, nullptr);
  if (arguments == nullptr) return {};
  std::vector<std::u16string> out(arguments, arguments + count);
  EXPECT_EQ(arguments[count], nullptr);
  EXPECT_EQ(LocalFree(arguments), nullptr);
  return out;
}

TEST(CommandLineToArgvW, SplitsByTheWindowsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {u"prog \"abc\" d e", {u"prog", u"abc", u"d", u"e"}},
      {u"prog a\\\\\\b d\"e f\"g h", {u"prog", u"a\\\\\\b", u"de fg", u"h"}},
      {u"prog a\\\\\\\"b c d", {u"prog", u"a\\\"b", u"c", u"d"}},
      {u"prog a\\\\\\\\\"b c\" d e", {u"prog", u"a\\\\b c", u"d", u"e"}},
      {u"prog a\"\"b", {u"prog", u"ab"}},
      {u"prog \"a\"\"b\"", {u"prog", u"a\"b"}},  // "" inside quotes: a quote, and the quoting ends
      {u"prog \"\"\"\"", {u"prog", u"\""}},
      {u"prog \"\" x", {u"prog", u"", u"x"}},
      {u"prog \"a b", {u"prog", u"a b"}},
      {u"prog \\\"a", {u"prog", u"\"a"}},
      {u"prog a\\", {u"prog", u"a\\"}},
      {u"prog \"a\\\\\" b", {u"prog", u"a\\", u"b"}},
      {u"prog \"a\\\"\" b", {u"prog", u"a\"", u"b"}},
      {u"prog a\tb  c ", {u"prog", u"a", u"b", u"c"}},
      {u"prog", {u"prog"}},
      // The program: up to the next quote when quoted, else up to a blank, with no escapes.
      {u"\"/opt/My Tools/x\" a", {u"/opt/My Tools/x", u"a"}},
      {u"/opt/x\"y z", {u"/opt/x\"y", u"z"}},
      {u"\"a b\"c d", {u"a b", u"c", u"d"}},
      {u"prog\\\\\" x", {u"prog\\\\\"", u"x"}},
      {u"  a", {u"", u"a"}},
      {u"\"\" a", {u"", u"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.arguments) << Utf8(c.line);
}

TEST(CommandLineToArgvW, EmptyLineGivesTheExecutableAndACountIsRequired) {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  ASSERT_GT(length, 0);
  EXPECT_EQ(Split(u""), std::vector<std::u16string>{Utf16(std::string(path, static_cast<size_t>(length)))});
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(u"a b", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GetCommandLineW, SplitsBackIntoThisProcesssArguments) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> expected;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\0', start);
    expected.push_back(Utf16(bytes.substr(start, end - start)));
    start = end + 1;
  }
  EXPECT_EQ(Split(GetCommandLineW()), expected);
  EXPECT_EQ(GetCommandLineW(), GetCommandLineW());  // one text for the process's life
}

TEST(GetCommandLineW, RoundTripsTrickyArgumentsOfAnotherProcess) {
  const std::vector<std::vector<std::string>> runs = {
      {"probe",
       "arguments",
       "plain",
       "a b",
       "",
       "\"",
       "\\",
       "a\\",
       "a\\\\",
       "\\\"",
       "a\"b",
       "\"\"",
       "a b\\",
       "tab\there",
       "\xC3\xBCn\xC3\xAF \xE2\x82\xAC",
       "back\\\\\"slash",
       "\\\\\\",
       "x\\\"\\",
       " lead",
       "trail ",
       "\"quoted\"",
       "a\\\\b c",
       "new\nline"},
      {"/opt/With Space/probe", "arguments", "x y"},
      {"pr\"obe", "arguments", "\\\\\"\\\\"},
      {"", "arguments", ""},
  };
  for (const std::vector<std::string>& arguments : runs) {
    std::vector<std::string> printed =
        win32posix_test::CountedLines(win32posix_test::RunProbe(arguments, win32posix_test::ProcessEnvironment({})));
    EXPECT_EQ(printed, arguments);
  }
}

}  // namespace
