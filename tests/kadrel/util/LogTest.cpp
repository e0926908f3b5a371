/*
 * Runs the stream log and the process-wide default log against a channel that keeps its text in
 * memory, then compares the text with what is expected. Arguments go in through the format
 * functions, the log adds time and level, and the channel receives the finished line. The default
 * log is state shared by the tests: the one that checks its initial value has to run before
 * another replaces it. Tests that install their own log put the null log in place afterwards, so
 * later messages do not reach their channel.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/io/IZKChannel.h"
#include "kadrel/io/StdStream.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/NullLog.h"
#include "kadrel/util/StdStreamLog.h"

namespace {

using kadrel::ZKRef;
using kadrel::util::StdStreamLog;
using testing::MatchesRegex;

// Keeps what is written; can be told to fail.
class MemoryChannel : public kadrel::io::IZKChannel {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    // Throws before anything is stored, so a refused write changes neither the text nor the count.
    if (failing) kadrel::base::ThrowIllegalState("write refused");
    text.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    ++writes;
    return count;
  }
  void Flush() override {}
  void Close() override {}
  HANDLE Handle() const override { return nullptr; }

  std::string text;
  int writes = 0;
  bool failing = false;
};

// Turns variable arguments into the va_list that Log takes. A message passes when its level is not
// above the log's level: 0 is FATAL, 3 is INFO, 5 is TRACE.
void LogVia(kadrel::util::IZKLog* log, int32_t level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  log->Log(level, format, arguments);
  va_end(arguments);
}

TEST(StdStreamLog, WritesOneTimestampedLinePerMessage) {
  kadrel::base::AutoReleasePoolScope pool;
  ZKRef<MemoryChannel> channel(new MemoryChannel);
  ZKRef<StdStreamLog> log(StdStreamLog::Create(channel.Get()));
  EXPECT_EQ(log->GetLevel(), 3);
  // The line feed inside the format comes out as CR LF, and one more CR LF ends the message, yet
  // both lines reach the channel in a single write.
  LogVia(log.Get(), 3, "text %d\nnext", 1);
  // Nothing converts a pointer passed through an ellipsis, so the cast has to give %@ the base
  // pointer type itself.
  LogVia(log.Get(), 2, "%@", static_cast<kadrel::IZKType*>(KADREL_LITERAL("warned")));
  EXPECT_EQ(channel->writes, 2) << "each line goes to the channel in one write";
  // The pattern has to match the whole text, so an extra line or a missing CR would fail here too.
  EXPECT_THAT(channel->text, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} : INFO  "
                                          "text 1\r\nnext\r\n"
                                          "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} : WARN  "
                                          "warned\r\n"));
}

TEST(StdStreamLog, LevelFiltersAndWriteFailuresAreSwallowed) {
  kadrel::base::AutoReleasePoolScope pool;
  ZKRef<MemoryChannel> channel(new MemoryChannel);
  ZKRef<StdStreamLog> log(StdStreamLog::Create(channel.Get()));
  // The log starts at level 3, so 4 is dropped. At -1, which is OFF, even level 0 is too high.
  LogVia(log.Get(), 4, "debug");
  log->SetLevel(-1);
  LogVia(log.Get(), 0, "fatal");
  EXPECT_EQ(channel->writes, 0);
  log->SetLevel(6);
  // The channel now throws on each write. An exception that left the log would end the test, so
  // reaching the next lines is the check.
  channel->failing = true;
  LogVia(log.Get(), 5, "lost");
  log->LogObject(1, KADREL_LITERAL("lost too"));
  channel->failing = false;
  // A bad format reaches the caller.
  EXPECT_THROW(LogVia(log.Get(), 1, "%k"), kadrel::base::ZKIllegalArgument);
  // The level is still the 6 set above, and it is described by its name.
  EXPECT_THAT(kadrel::data::DescribeToString(log.Get())->UTF8String(),
              MatchesRegex("<kadrel::util::StdStreamLog 0x[0-9a-f]+> \\{ level = ALL \\}"));
}

TEST(Log, LevelNames) {
  const char* names[] = {"OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ALL"};
  // The names start at level -1, hence the shift by one: -1 reads names[0], "OFF", and 6 reads
  // names[7], "ALL".
  for (int level = -1; level <= 6; ++level) EXPECT_STREQ(kadrel::util::LevelName(level), names[level + 1]);
  EXPECT_STREQ(kadrel::util::LevelName(7), "");
  EXPECT_STREQ(kadrel::util::LevelName(-2), "");
}

TEST(Log, DefaultLogIsStandardErrorUntilReplaced) {
  kadrel::base::AutoReleasePoolScope pool;
  kadrel::util::IZKLog* standard = kadrel::util::DefaultLog();
  EXPECT_EQ(kadrel::IZKType::RetainCount(standard), 666);
  EXPECT_EQ(standard->GetLevel(), 3);
  // A refused null must leave the previous default in place.
  EXPECT_THROW(kadrel::util::SetDefaultLog(nullptr), kadrel::base::ZKNullPtr);
  EXPECT_EQ(kadrel::util::DefaultLog(), standard);

  ZKRef<MemoryChannel> channel(new MemoryChannel);
  ZKRef<StdStreamLog> log(StdStreamLog::Create(channel.Get()));
  kadrel::util::SetDefaultLog(log.Get());
  // One reference is held by the local ZKRef, the other by the default log.
  EXPECT_EQ(kadrel::IZKType::RetainCount(log.Get()), 2);
  kadrel::util::LogWarn("w%s", "1");
  kadrel::util::LogDebug("dropped");
  kadrel::util::LogAt(1, "e");
  kadrel::util::LogObjectAt(2, KADREL_LITERAL("object"));
  // Of the four messages only the debug one, level 4 against the log's 3, is dropped.
  EXPECT_EQ(channel->writes, 3);
  // A rejected format reaches the caller of LogError, while LogTo keeps the same failure to
  // itself.
  EXPECT_THROW(kadrel::util::LogError("%*d", 1), kadrel::base::ZKIllegalArgument);
  kadrel::util::LogTo(log.Get(), 1, "%*d", 1);  // swallowed

  kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
  EXPECT_EQ(kadrel::IZKType::RetainCount(log.Get()), 2)
      << "a log that was once the default is never freed: another thread may still use it";
  EXPECT_EQ(kadrel::util::DefaultLog()->GetLevel(), -1);
  kadrel::util::LogFatal("nothing");
}

TEST(Log, ExceptionLogsClassMessageAndTrace) {
  kadrel::base::AutoReleasePoolScope pool;
  ZKRef<MemoryChannel> channel(new MemoryChannel);
  ZKRef<StdStreamLog> log(StdStreamLog::Create(channel.Get()));
  kadrel::util::SetDefaultLog(log.Get());
  try {
    // The exception is thrown and caught for real because its Log writes the trace as well as
    // class and message. It writes to the default log, which is why that was replaced first.
    kadrel::base::ThrowIllegalArgument("bad %s", "value");
  } catch (const kadrel::base::ZKException& error) {
    error.Log(1);
  }
  kadrel::util::SetDefaultLog(kadrel::util::NullLog::Instance());
  EXPECT_THAT(channel->text, MatchesRegex(".* : ERROR kadrel::base::ZKIllegalArgument: bad value\r\n"
                                          "Trace: (   [0-9] 0x[0-9a-f]+\r\n)+.*\r\n"));
}

TEST(StdStreamLog, ControlCharactersOfTheTextsCannotStartALine) {
  kadrel::base::AutoReleasePoolScope pool;
  // Each case pairs a raw text with the form expected in the log. Line breaks and other control
  // characters become visible escapes, while tabs, backslashes and UTF-8 bytes stay as they are.
  // The case with a NUL gives its length, 7, since a plain literal would end at the NUL.
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"id\nhost: RegisterExtension fake (Trusted)", "id\\nhost: RegisterExtension fake (Trusted)"},
      {"a\rb", "a\\rb"},
      {"esc\x1b[31m", "esc\\x1b[31m"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"tab\tstays", "tab\tstays"},
      {"back\\slash and \xc3\xa9 stay", "back\\slash and \xc3\xa9 stay"},
  };
  for (const Case& c : cases) {
    // Only the format's own line breaks start a line.
    ZKRef<MemoryChannel> channel(new MemoryChannel);
    ZKRef<StdStreamLog> log(StdStreamLog::Create(channel.Get()));
    // The same text as a string object, as 8-bit text and as UTF-16 text.
    const kadrel::IZKType* text = kadrel::data::StringFromUTF8Bytes(c.text.data(), static_cast<int32_t>(c.text.size()));
    const std::u16string wide =
        kadrel::data::StringFromUTF8Bytes(c.text.data(), static_cast<int32_t>(c.text.size()))->WideCString();
    LogVia(log.Get(), 2, "%@|%s|%S", text, c.text.c_str(), wide.c_str());
    EXPECT_EQ(channel->writes, 1);
    const std::string& line = channel->text;
    // %s and %S stop at the first NUL, but %@ knows its length. "nul\x00end" is therefore expected
    // as "nul" from those two; in the other cases find returns npos and substr keeps the whole
    // text.
    const std::string cString = c.written.substr(0, c.written.find("\\x00"));
    // The 9 skips " : WARN  " itself: three characters of separator, four of name and two blanks.
    EXPECT_EQ(line.substr(line.find(" : WARN  ") + 9), c.written + "|" + cString + "|" + cString + "\r\n") << c.written;
  }
}

}  // namespace
