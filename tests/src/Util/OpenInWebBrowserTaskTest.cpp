/*
 * Runs the browser task with a probe program linked as xdg-open, and checks which addresses start
 * it and what is logged otherwise. The fixture puts a fresh folder holding that link at the front
 * of PATH; each case then names its own record file in OPENED and runs the task. The probe writes
 * in a process of its own, so the records are read in a second pass that waits for the files to
 * appear.
 */
#include "Util/OpenInWebBrowserTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKRef.h"
#include "tests/src/CapturingLog.h"
#include "win32posix/win32.h"

namespace {

using quaxo::zorbel::util::OpenInWebBrowserTask;

constexpr const char* kRefused =
    "ERROR OpenInWebBrowserTask refused to open an address that is not http, https or mailto";

// Run returns nothing, so its effect shows only in the log and in the probe's record file.
void RunTask(const std::string& url) {
  kadrel::ZKRef<OpenInWebBrowserTask> task(new OpenInWebBrowserTask(url.c_str()));
  task->Run();
}

// What the stand-in xdg-open recorded (pid, argument count, arguments, ...), once it has.
std::vector<std::string> Recorded(const std::string& file) {
  // Waits at most 1000 rounds of 10 ms, about ten seconds, because the probe writes its file in
  // its own time.
  for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream in(zorbel::test::ReadTextFile(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The probe as xdg-open first on the layer's PATH, recording into $OPENED.
class OpenInWebBrowserTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = zorbel::test::MakeTestFolder("xdg");
    std::filesystem::create_symlink(WIN32POSIX_PROBE, folder + "/xdg-open");
    // The test folder comes first so that its link wins the lookup, while the system folders
    // behind it keep ordinary programs reachable.
    ASSERT_TRUE(SetEnvironmentVariableA("PATH", (folder + ":/usr/bin:/bin").c_str()));
  }

  kadrel::base::AutoReleasePoolScope pool;
  zorbel::test::LogCapture log;
  std::string folder;
};

TEST_F(OpenInWebBrowserTaskTest, OnlyWebAndMailAddressesReachTheShell) {
  struct Case {
    std::string url;
    bool opened;
  } cases[] = {
      {"file:///etc/passwd", false},
      {"javascript:x", false},
      {"/usr/bin/xterm", false},
      {"-x", false},
      {"", false},
      {"httpx://a", false},
      {"http:/a", false},
      {"http://a", true},
      {"HTTPS://a", true},
      {"mailto:x@y", true},
  };
  int refused = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case has a file numbered by its index, so a late write by one probe cannot be taken for
    // the result of another case.
    ASSERT_TRUE(SetEnvironmentVariableA("OPENED", (folder + "/opened-" + std::to_string(i)).c_str()));
    RunTask(cases[i].url);
    refused += cases[i].opened ? 0 : 1;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].opened) continue;
    std::vector<std::string> lines = Recorded(folder + "/opened-" + std::to_string(i));
    // A single address needs at least three lines: pid, count and the address. The pid in lines[0]
    // varies and is not compared.
    ASSERT_GE(lines.size(), 3u) << cases[i].url;
    EXPECT_EQ(lines[1], "1") << cases[i].url;
    EXPECT_EQ(lines[2], cases[i].url);
  }
  // The refused ones ran first; the opened ones have been recorded by now.
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].opened) continue;
    EXPECT_FALSE(std::filesystem::exists(folder + "/opened-" + std::to_string(i))) << cases[i].url;
  }
  EXPECT_EQ(log->Count(kRefused), refused);
  // The refusal does not repeat the text.
  for (const std::string& line : log->Lines()) EXPECT_EQ(line.find("passwd"), std::string::npos) << line;
  // Equal totals mean that the opened addresses logged nothing: seven of the ten cases are
  // refused, so seven lines are expected.
  EXPECT_EQ(log->Lines().size(), static_cast<size_t>(refused));
}

TEST_F(OpenInWebBrowserTaskTest, WithoutAProgramToOpenWithTheShellsCodeIsLogged) {
  const std::string empty = zorbel::test::MakeTestFolder("empty");
  // An empty folder as the whole PATH replaces the fixture's setting, so the address passes the
  // check on its scheme but no xdg-open is found.
  ASSERT_TRUE(SetEnvironmentVariableA("PATH", empty.c_str()));
  RunTask("https://example.com");
  EXPECT_EQ(log->Lines(),
            (std::vector<std::string>{"ERROR OpenInWebBrowserTask ShellExecuteA invocation failed - error code:31"}));
}

}  // namespace
