/*
 * Builds command lines field by field and splits them again with CommandLineToArgvW, so the
 * quoting is judged by the parser that has to read it. The program field goes first and through
 * its own function, because the parser reads it by simpler rules. The caller adds the blank
 * between fields.
 */
#include "Utility/CommandLineFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32posix/win32.h"

namespace {

using quaxo::utility::AppendCommandLineField;
using quaxo::utility::AppendProgramField;

// The fields are copied before LocalFree, which releases the array together with the strings it
// points to.
std::vector<std::u16string> Split(const std::u16string& line) {
  int count = 0;
  LPWSTR* fields = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::u16string> out;
  for (int i = 0; i < count; ++i) out.emplace_back(fields[i]);
  LocalFree(fields);
  return out;
}

TEST(CommandLineFields, OrdinaryFieldsAreWrittenAsBefore) {
  std::u16string line;
  ASSERT_TRUE(AppendProgramField(u"/opt/engine/LumaroHtmlEngine.exe", &line));
  for (const char16_t* field : {u"com.x", u"1234", u"en_US"}) {
    line += u' ';
    AppendCommandLineField(field, false, &line);
  }
  line += u' ';
  AppendCommandLineField(u"/ext/com.x", true, &line);
  EXPECT_EQ(line, u"\"/opt/engine/LumaroHtmlEngine.exe\" com.x 1234 en_US \"/ext/com.x\"");
}

TEST(CommandLineFields, EveryFieldSplitsBackUnchanged) {
  // An empty field would vanish without quotes. Backslashes are special only before a quote, so
  // they stay single inside a path but must be doubled at the end of a quoted field.
  const std::vector<std::u16string> fields = {
      u"",           u"a b",        u"tab\there", u"say \"hi\"", u"C:\\dir\\",    u"C:\\dir with blank\\",
      u"\\\\server", u"a\\\\\"b",   u"\"",        u"\\",         u"plain",        u"trailing \\\\",
      u"e30=",       u"\"quoted\"", u"x\\\"y\\",  u"  ",         u"ünïcödé name",
  };
  for (bool alwaysQuote : {false, true}) {
    std::u16string line;
    ASSERT_TRUE(AppendProgramField(u"/opt/engine dir/LumaroHtmlEngine.exe", &line));
    for (const auto& field : fields) {
      line += u' ';
      AppendCommandLineField(field, alwaysQuote, &line);
    }
    std::vector<std::u16string> split = Split(line);
    // One more than the fields, for the program. The count is asserted first because a lost or
    // divided field would shift the later indexes.
    ASSERT_EQ(split.size(), fields.size() + 1);
    EXPECT_EQ(split[0], u"/opt/engine dir/LumaroHtmlEngine.exe");
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(split[i + 1], fields[i]) << i;
  }
}

TEST(CommandLineFields, AProgramWithAQuoteCannotBeWritten) {
  std::u16string line = u"kept";
  EXPECT_FALSE(AppendProgramField(u"/opt/a\"b/LumaroHtmlEngine.exe", &line));
  // A refused program leaves the line as it was, without a partial field.
  EXPECT_EQ(line, u"kept");
  std::u16string withBackslash;
  // In the program field a backslash does not escape the closing quote, so "next" must still come
  // out as a separate field.
  ASSERT_TRUE(AppendProgramField(u"C:\\engine\\", &withBackslash));
  EXPECT_EQ(Split(withBackslash + u" next").at(1), u"next");
}

}  // namespace
