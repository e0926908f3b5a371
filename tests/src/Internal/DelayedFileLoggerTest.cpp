/*
 * Checks a process-wide file logger that creates its file lazily, with the first message that
 * passes the level. Install fixes the file name and makes the logger the target of the Log
 * functions; a test then sets a level, logs, and reads the file back from the temporary folder.
 * The expected content is a UTF-8 byte order mark, two header lines and then the messages, each
 * line stamped and ended with CR LF. Other tests cover hostile names, an existing symbolic link
 * and concurrent writers.
 */
#include "Internal/DelayedFileLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"
#include "tests/support/TestSupport.h"
#include "win32posix/testing.h"

namespace {

namespace fs = std::filesystem;

// TMPDIR must be set in the test environment, because getenv returns null otherwise and a path
// cannot be built from that.
fs::path TempFolder() { return fs::path(std::getenv("TMPDIR")); }

// The logger is process-wide; every test runs in its own process, so each installs it fresh.
class DelayedFileLoggerTest : public ::testing::Test {
 protected:
  kadrel::base::AutoReleasePoolScope pool;
  // Detaches the logger from the default log so that later messages in the process do not reach
  // the file.
  ~DelayedFileLoggerTest() override { kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance()); }
};

TEST_F(DelayedFileLoggerTest, FileAppearsWithTheFirstPassingMessage) {
  DelayedFileLogger* logger = DelayedFileLogger::Install("Fjordo");
  // Level 3 lets INFO through and drops DEBUG, as the two kinds of message below show.
  SetDefaultLogLevel(3);
  EXPECT_EQ(logger->GetLevel(), 3);
  const fs::path file = TempFolder() / "Lumaro11-Fjordo.log";
  kadrel::util::LogDebug("not at this level");
  EXPECT_FALSE(fs::exists(file));
  kadrel::util::LogInfo("first %s line", "real");
  kadrel::util::LogDebug("still dropped");
  ASSERT_TRUE(fs::exists(file));
  const std::string text = zorbel::test::ReadTextFile(file.string());
  // Guards the substr calls below, which need the three bytes of the byte order mark.
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} : )";
  const std::regex expected(stamp + "INFO  Zorbel version : 11\\.5\\.3\\.133\r\n" + stamp + "INFO  LogLevel : 3\r\n" +
                            stamp + "INFO  first real line\r\n");
  // regex_match must cover the whole remaining text, so a dropped DEBUG line that slipped in would
  // fail here too.
  EXPECT_TRUE(std::regex_match(text.substr(3), expected)) << text;
  EXPECT_STREQ(logger->FilePath()->UTF8String(), file.string().c_str());
}

TEST_F(DelayedFileLoggerTest, LinesHaveTheExactFormatUnderAFixedClock) {
  // SYSTEMTIME puts the weekday third, before the day: 3 is the Wednesday and 4 the day of the
  // month.
  const SYSTEMTIME fixed{2026, 3, 2, 4, 7, 8, 9, 5};  // 2026-03-04 07:08:09.005, a Wednesday
  Win32PosixTestSetLocalTime(&fixed);
  DelayedFileLogger::Install("Clock");
  SetDefaultLogLevel(4);
  kadrel::util::LogWarn("disk %d%% full", 93);
  // Null gives the real clock back; the stamps are already in the file by then.
  Win32PosixTestSetLocalTime(nullptr);
  const std::string text = zorbel::test::ReadTextFile((TempFolder() / "Lumaro11-Clock.log").string());
  EXPECT_EQ(text,
            "\xEF\xBB\xBF"
            "2026-03-04 07:08:09:005 : INFO  Zorbel version : 11.5.3.133\r\n"
            "2026-03-04 07:08:09:005 : INFO  LogLevel : 4\r\n"
            "2026-03-04 07:08:09:005 : WARN  disk 93% full\r\n");
}

TEST_F(DelayedFileLoggerTest, ThresholdAppliesBeforeAnythingIsOpened) {
  DelayedFileLogger::Install("Quiet");
  // Created at ERROR: a DEBUG message neither writes nor creates the file.
  kadrel::util::LogDebug("dropped");
  EXPECT_FALSE(fs::exists(TempFolder() / "Lumaro11-Quiet.log"));
  // A level of -1 lies below every severity, so even FATAL is dropped and no file appears.
  SetDefaultLogLevel(-1);
  kadrel::util::LogFatal("even this");
  kadrel::util::LogError("and this");
  EXPECT_FALSE(fs::exists(TempFolder() / "Lumaro11-Quiet.log"));
}

TEST_F(DelayedFileLoggerTest, OneLoggerPerProcessNamedAfterTheFirstSetUp) {
  // A null name becomes NONAME, and the later Install returns the same logger without renaming its
  // file.
  DelayedFileLogger* first = DelayedFileLogger::Install(nullptr);
  EXPECT_EQ(DelayedFileLogger::Install("Other"), first);
  kadrel::util::LogError("one");
  EXPECT_TRUE(fs::exists(TempFolder() / "Lumaro11-NONAME.log"));
  EXPECT_FALSE(fs::exists(TempFolder() / "Lumaro11-Other.log"));
}

TEST_F(DelayedFileLoggerTest, ApplicationNameCannotLeaveTheTemporaryFolder) {
  // Each dot, slash and backslash becomes an underscore: "../../" gives six, x stays, "/..\" gives
  // four, y stays.
  DelayedFileLogger* logger = DelayedFileLogger::Install("../../x/..\\y");
  kadrel::util::LogError("inside");
  ASSERT_NE(logger->FilePath(), nullptr);
  const fs::path file(logger->FilePath()->UTF8String());
  // Both sides are made canonical so that a temporary folder reached through a link still compares
  // equal.
  EXPECT_EQ(fs::canonical(file.parent_path()), fs::canonical(TempFolder()));
  EXPECT_EQ(file.filename().string(), "Lumaro11-______x____y.log");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(DelayedFileLoggerTest, PlantedLinkIsNotFollowed) {
  const fs::path target = fs::path(zorbel::test::MakeTestFolder("elsewhere")) / "precious.txt";
  zorbel::test::WriteTextFile(target.string(), "keep me");
  const fs::path link = TempFolder() / "Lumaro11-Linked.log";
  // The link occupies the exact path the logger will want, and is in place before the first
  // message tries to open it.
  fs::create_symlink(target, link);
  DelayedFileLogger* logger = DelayedFileLogger::Install("Linked");
  kadrel::util::LogError("must not reach the target");
  // A second message checks that trying again after the failed open does not follow the link
  // either.
  kadrel::util::LogError("nor this");
  EXPECT_EQ(logger->FilePath(), nullptr);
  EXPECT_EQ(zorbel::test::ReadTextFile(target.string()), "keep me");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), target);
}

TEST_F(DelayedFileLoggerTest, LinesOfManyThreadsStayWhole) {
  DelayedFileLogger* logger = DelayedFileLogger::Install("Threads");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([thread] {
      // Each writer thread opens its own pool, as the fixture's belongs to the test thread.
      kadrel::base::AutoReleasePoolScope threadPool;
      for (int line = 0; line < kLines; ++line)
        kadrel::util::LogError("thread %d line %d %s", thread, line, "with some text to make the line longer");
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(logger->FilePath(), nullptr);
  // Skips the byte order mark. getline then splits at LF and leaves the CR, which is why the
  // pattern ends in \r.
  std::istringstream text(zorbel::test::ReadTextFile(logger->FilePath()->UTF8String()).substr(3));
  // A single digit is enough for the thread number, since eight threads give 0 to 7.
  const std::regex line(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} : ERROR thread \d line \d+ with some text to make the line longer\r)");
  std::string read;
  int headers = 0;
  int lines = 0;
  while (std::getline(text, read)) {
    if (read.find("Zorbel version") != std::string::npos || read.find("LogLevel :") != std::string::npos) {
      ++headers;
      continue;
    }
    EXPECT_TRUE(std::regex_match(read, line)) << read;
    ++lines;
  }
  // Eight threads race to send the first message, yet the two header lines may appear just once.
  EXPECT_EQ(headers, 2);
  // 8 threads times 200 lines makes 1600; a torn or merged line would fail the pattern or change
  // this count.
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
