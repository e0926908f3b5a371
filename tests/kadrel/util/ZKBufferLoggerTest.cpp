/*
 * Writes messages to the process's single buffer logger and examines the text it has collected.
 * Level filtering, the stamp on each message, trimming at the size limit and writing from several
 * threads are all seen through Text, which leaves the buffer as it was. Several tests expect an
 * empty buffer or the initial level and none clears the text, so each needs a process of its own.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/ZKBufferLogger.h"
#include "win32posix/win32.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using kadrel::util::ZKBufferLogger;

ZKBufferLogger* Buffer() { return ZKBufferLogger::Instance(); }

// Splits at line feeds and leaves them out, but keeps a CR before them. After the loop start lies
// just past the last line feed: for "a\nb\n" it goes 0, 2, 4, which equals the size, while an
// unfinished last line would leave it short.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
  return lines;
}

TEST(ZKBufferLogger, LinesCarryTimeThreadAndLevel) {
  AutoReleasePoolScope pool;
  EXPECT_EQ(Buffer()->GetLevel(), 2) << "WARN";
  Buffer()->Warn("careful %d", 42);
  Buffer()->Error("%@ went wrong", kadrel::data::StringFromUTF8("something"));
  Buffer()->Fatal("first\nsecond");
  std::vector<std::string> lines = Lines(Buffer()->Text());
  ASSERT_EQ(lines.size(), 4u) << "a newline of the message is written as CR LF";
  std::string thread = std::to_string(GetCurrentThreadId());
  const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} Thread ID )" + thread + " ";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + "WARN  careful 42"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "ERROR something went wrong"))) << lines[1];
  // The message's own line break leaves a CR here, whereas the logger ends a message with a bare
  // line feed. The second half, "second", gets no stamp.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + "FATAL first\r"))) << lines[2];
  EXPECT_EQ(lines[3], "second");
}

TEST(ZKBufferLogger, KeepsWarningsAndDropsInformation) {
  AutoReleasePoolScope pool;
  Buffer()->Info("dropped");
  Buffer()->Debug("dropped");
  Buffer()->Trace("dropped");
  EXPECT_EQ(Buffer()->Text(), "");
  Buffer()->LogAt(2, "kept");
  Buffer()->LogObject(3, kadrel::data::StringFromUTF8("dropped"));
  Buffer()->LogObject(1, kadrel::data::StringFromUTF8("object"));
  std::vector<std::string> lines = Lines(Buffer()->Text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("WARN  kept"), std::string::npos);
  EXPECT_NE(lines[1].find("ERROR object"), std::string::npos);
  EXPECT_EQ(Buffer()->Text(), Buffer()->Text()) << "collecting leaves the text in place";
}

TEST(ZKBufferLogger, LevelNamesOfEveryLevel) {
  Buffer()->SetLevel(6);
  // Nine calls give eight lines, since 7 is above the level of 6. Levels -1 and 6 pass but have
  // blanks in place of a name.
  for (int32_t level = -1; level <= 7; ++level) Buffer()->LogAt(level, "m");
  std::vector<std::string> lines = Lines(Buffer()->Text());
  ASSERT_EQ(lines.size(), 8u) << "level 7 is above ALL";
  const char* names[] = {"      m", "FATAL m", "ERROR m", "WARN  m", "INFO  m", "DEBUG m", "TRACE m", "      m"};
  for (size_t i = 0; i < lines.size(); ++i) {
    // The last seven characters are the name padded to five, a blank and the "m".
    EXPECT_EQ(lines[i].substr(lines[i].size() - 7), names[i]) << lines[i];
  }
}

TEST(ZKBufferLogger, DropsTheOldestCharactersAndTheRestOfTheirLineAtTheLimit) {
  // Lines of exactly 100 characters with their line feed, numbered.
  auto prefixLength = [] {
    // Measures the stamp and level name, whose length depends on the digits of the thread ID. The
    // buffer must be empty before this, and the short line stays in it as the first one.
    Buffer()->Warn("x");
    size_t length = Buffer()->Text().size() - 2;  // without "x\n"
    return length;
  };
  size_t prefix = prefixLength();
  // Fills a line up to 100: with a prefix of 42, the filler is 53, and 42 + 4 digits + 53 + 1 line
  // feed make 100.
  std::string filler(100 - prefix - 1 - 4, '.');
  int written = 1;
  while (Buffer()->Text().size() <= ZKBufferLogger::kLimit) Buffer()->Warn("%04d%s", written++, filler.c_str());
  std::string full = Buffer()->Text();
  ASSERT_GT(full.size(), ZKBufferLogger::kLimit);
  // The text may stand above the limit after a write; it is the next write that trims it.
  Buffer()->Warn("last");
  std::string trimmed = Buffer()->Text();
  // The first 2047 characters go, then the rest of the line they end in.
  size_t cut = full.find('\n', ZKBufferLogger::kDropped) + 1;
  EXPECT_EQ(trimmed.substr(0, full.size() - cut), full.substr(cut));
  EXPECT_NE(trimmed.find("last\n"), std::string::npos);
  // What remains is the text after the cut plus one new line: the prefix and the five characters
  // of "last\n".
  EXPECT_EQ(trimmed.size(), full.size() - cut + prefix + 5);
  EXPECT_LE(trimmed.size(), ZKBufferLogger::kLimit) << "trimmed back under the limit";
}

TEST(ZKBufferLogger, LongMessagesAreCutAtACharacterBoundary) {
  std::string message(2046, 'a');
  message += "\xC3\xA9tail";  // the 2047th byte is the first half of a two-byte character
  Buffer()->Warn("%s", message.c_str());
  std::string text = Buffer()->Text();
  // Steps back over the final line feed and 2046 bytes, so the body must be the letters alone,
  // without half a character.
  std::string body = text.substr(text.size() - 1 - 2046, 2046);
  EXPECT_EQ(body, std::string(2046, 'a'));
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("\xC3"), std::string::npos);
}

TEST(ZKBufferLogger, TraceLinesNeedTheFlag) {
  AutoReleasePoolScope pool;
  // Trace lines are written at INFO, so level 3 would let them through. The empty text below is
  // then due to the flag and not to the level.
  Buffer()->SetLevel(3);
  kadrel::util::WriteTraceLine("%s | %s starts", kadrel::util::SourceBaseName(__FILE__), "Test");
  EXPECT_EQ(Buffer()->Text(), "") << "tracing is off at start";
  ZKBufferLogger::Enable();
  EXPECT_TRUE(ZKBufferLogger::IsEnabled());
  kadrel::util::WriteTraceLine("%s | %s starts", kadrel::util::SourceBaseName(__FILE__), "Test");
  kadrel::util::WriteTraceLine("%k broken");  // a bad format is swallowed
  EXPECT_NE(Buffer()->Text().find("INFO  ZKBufferLoggerTest.cpp | Test starts\n"), std::string::npos);
  Buffer()->SetLevel(2);
  kadrel::util::WriteTraceLine("%s| %s ends", "file", "Test");
  EXPECT_EQ(Buffer()->Text().find("ends"), std::string::npos) << "at INFO, dropped by the buffer's WARN level";
  EXPECT_STREQ(kadrel::util::SourceBaseName("a/b\\c.cpp"), "c.cpp");
}

TEST(ZKBufferLogger, ThreadsWriteWholeLines) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Buffer()->Warn("thread %d line %d", t, i);
    });
  }
  std::string seen;
  // Collects the text while the writers are still busy; only the text read after the joins is
  // checked.
  for (int i = 0; i < 50; ++i) seen = Buffer()->Text();
  for (auto& thread : threads) thread.join();
  for (const std::string& line : Lines(Buffer()->Text())) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(WARN  thread \d line \d+$)"))) << line;
  }
}

}  // namespace
