/*
 * Opens log files in fresh test folders, writes through them and reads the bytes back. The first
 * test follows one file through creation, appending and replacement, so its blocks depend on their
 * order. The others check the line format and the failures.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/system/ZKSysError.h"
#include "kadrel/util/Log.h"
#include "kadrel/util/OpenFileLog.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using zorbel::test::ReadTextFile;

const std::string kMark = "\xEF\xBB\xBF";

const kadrel::data::IZKString* S(const std::string& text) { return kadrel::data::StringFromUTF8(text.c_str()); }

TEST(OpenFileLog, ByteOrderMarkOnlyInAnEmptyFile) {
  AutoReleasePoolScope pool;
  std::string path = zorbel::test::MakeTestFolder("mark") + "/Lumaro11-Test.log";
  {
    // Each step has its own pool, which ends before the file is read or opened again, so what the
    // pool holds of the log is released by then.
    AutoReleasePoolScope inner;
    kadrel::util::OpenFileLog(S(path), true);  // a new file
  }
  EXPECT_EQ(ReadTextFile(path), kMark);
  {
    AutoReleasePoolScope inner;
    kadrel::util::LogTo(kadrel::util::OpenFileLog(S(path), true), 3, "one");
  }
  {
    AutoReleasePoolScope inner;
    kadrel::util::LogTo(kadrel::util::OpenFileLog(S(path), true), 3, "two");  // appended, no second mark
  }
  std::string appended = ReadTextFile(path);
  // rfind finds the last mark, so position 0 proves both that the file starts with one and that no
  // second one follows.
  EXPECT_EQ(appended.rfind(kMark), 0u);
  EXPECT_NE(appended.find("one\r\n"), std::string::npos);
  EXPECT_NE(appended.find("two\r\n"), std::string::npos);
  {
    AutoReleasePoolScope inner;
    kadrel::util::LogTo(kadrel::util::OpenFileLog(S(path), false), 3, "three");  // emptied, new mark
  }
  std::string replaced = ReadTextFile(path);
  EXPECT_EQ(replaced.rfind(kMark), 0u);
  EXPECT_EQ(replaced.find("one"), std::string::npos);
  EXPECT_NE(replaced.find("three\r\n"), std::string::npos);
}

TEST(OpenFileLog, LinesHaveTheFileLogFormat) {
  AutoReleasePoolScope pool;
  std::string path = zorbel::test::MakeTestFolder("format") + "/log.txt";
  kadrel::util::StdStreamLog* log = kadrel::util::OpenFileLog(S(path), false);
  EXPECT_EQ(log->GetLevel(), 3);
  kadrel::util::LogTo(log, 3, "text %s", "\xC3\xA9");
  kadrel::util::LogTo(log, 2, "warned");
  kadrel::util::LogTo(log, 4, "too detailed");
  // The log is still in use here, so its lines must reach the file without waiting for it to be
  // closed. The mark is cut off because the pattern covers the lines only.
  std::string text = ReadTextFile(path).substr(kMark.size());
  const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} : )";
  // regex_match needs the whole text to fit, which also shows that the level 4 message was
  // dropped.
  EXPECT_TRUE(std::regex_match(text, std::regex(stamp + "INFO  text \xC3\xA9\r\n" + stamp + "WARN  warned\r\n")))
      << text;
}

TEST(OpenFileLog, RefusesNullAndReportsWhatCannotBeOpened) {
  AutoReleasePoolScope pool;
  EXPECT_THROW(kadrel::util::OpenFileLog(nullptr, true), kadrel::base::ZKNullPtr);
  std::string folder = zorbel::test::MakeTestFolder("unopenable");
  // The folder "missing" does not exist, and opening a log is not expected to create it.
  EXPECT_THROW(kadrel::util::OpenFileLog(S(folder + "/missing/log.txt"), true), kadrel::system::ZKSysError);
}

}  // namespace
