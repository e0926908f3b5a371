/*
 * Exercises file channels on real files in test folders: how combinations of open flags treat
 * present and absent files, which exception class a failed open gives, and how position, size and
 * length affect each other. Files are prepared and checked with separate text helpers, so the
 * channel is not used to verify its own writes. A channel is closed before its file is read back.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/FileOpenFlags.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/Win32FileChannel.h"
#include "kadrel/io/ZKFileErrors.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using kadrel::io::FileOpenFlags;
using kadrel::io::Win32FileChannel;
using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

const kadrel::data::IZKString* S(const std::string& text) { return kadrel::data::StringFromUTF8(text.c_str()); }

// Expects the whole text to be taken by a single call; a short write fails the test.
void Write(Win32FileChannel* channel, const std::string& text) {
  EXPECT_EQ(channel->Write(text.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
}

TEST(Win32FileChannel, OpenFlagsChooseHowTheFileIsOpened) {
  AutoReleasePoolScope pool;
  std::string folder = zorbel::test::MakeTestFolder("flags");
  constexpr int32_t RW = FileOpenFlags::Read | FileOpenFlags::Write;
  struct Case {
    int32_t flags;
    bool exists;  // the file is there before the open
    bool opens;
    // Null where the open must fail; the loop moves on before reading it.
    const char* content;  // after writing "new" at the start (or the end with Append)
  };
  // "newfile" shows that nothing was truncated and writing began at offset 0: "new" replaces the
  // first three characters of "oldfile". Truncation leaves just "new", and Append gives
  // "oldfilenew".
  const Case cases[] = {
      {RW, true, true, "newfile"},  // open existing
      {RW, false, false, nullptr},
      {RW | FileOpenFlags::Create, false, true, "new"},  // open always
      {RW | FileOpenFlags::Create, true, true, "newfile"},
      {RW | FileOpenFlags::Create | FileOpenFlags::Truncate, true, true, "new"},    // create always
      {RW | FileOpenFlags::Create | FileOpenFlags::Exclusive, false, true, "new"},  // create new
      {RW | FileOpenFlags::Create | FileOpenFlags::Exclusive, true, false, nullptr},
      {RW | FileOpenFlags::Truncate, true, true, "new"},  // truncate existing
      {RW | FileOpenFlags::Truncate, false, false, nullptr},
      {RW | FileOpenFlags::Append, true, true, "oldfilenew"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // A path for each row keeps a file made by one row from counting as existing in the next. The
    // index is raised here already, so failure messages count rows from 1.
    std::string path = folder + "/" + std::to_string(index++);
    if (c.exists) WriteTextFile(path, "oldfile");
    if (!c.opens) {
      // Accepts classes derived from ZKSysError too; the exact ones are checked in the next test.
      EXPECT_THROW(kadrel::io::OpenFileChannel(S(path), c.flags), kadrel::system::ZKSysError) << index;
      continue;
    }
    Win32FileChannel* channel = kadrel::io::OpenFileChannel(S(path), c.flags);
    Write(channel, "new");
    // Closed before the file is read back through a separate helper, so that the check sees the
    // finished file.
    channel->Close();
    EXPECT_EQ(ReadTextFile(path), c.content) << index;
  }
}

TEST(Win32FileChannel, ExclusiveCreateOfAnExistingFileIsFileExists) {
  AutoReleasePoolScope pool;
  std::string path = zorbel::test::MakeTestFolder("exclusive") + "/file";
  WriteTextFile(path, "x");
  EXPECT_THROW(
      kadrel::io::OpenFileChannel(S(path), FileOpenFlags::Write | FileOpenFlags::Create | FileOpenFlags::Exclusive),
      kadrel::io::ZKFileExists);
  EXPECT_THROW(kadrel::io::OpenFileForReading(S(path + ".missing")), kadrel::io::ZKFileNotFound);
}

TEST(Win32FileChannel, SeekPositionSizeAndSetLength) {
  AutoReleasePoolScope pool;
  std::string path = zorbel::test::MakeTestFolder("seek") + "/file";
  Win32FileChannel* channel =
      kadrel::io::OpenFileChannel(S(path), FileOpenFlags::Read | FileOpenFlags::Write | FileOpenFlags::Create);
  Write(channel, "0123456789");
  EXPECT_EQ(channel->Position(), 10);
  EXPECT_EQ(channel->Size(), 10);
  // The second argument picks the origin: 0 is the start, 1 the current position, 2 the end. From
  // position 10 the steps give 2, then 2 + 3 = 5, then 10 - 1 = 9. Seek returns the channel, which
  // allows the chained call.
  EXPECT_EQ(channel->Seek(2, 0)->Position(), 2);
  EXPECT_EQ(channel->Seek(3, 1)->Position(), 5);
  EXPECT_EQ(channel->Seek(-1, 2)->Position(), 9);
  EXPECT_EQ(channel->Seek(4, 7)->Position(), 4) << "any other origin is the start";
  channel->SetLength(6);
  EXPECT_EQ(channel->Size(), 6);
  EXPECT_EQ(channel->Position(), 4) << "the position stays";
  char buffer[8] = {};
  // With length 6 and position 4 only two bytes remain, so a request for 8 returns 2 instead of
  // failing.
  EXPECT_EQ(channel->Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  channel->Close();
  channel->Close();  // a second close does nothing
  EXPECT_EQ(ReadTextFile(path), "012345");
}

}  // namespace
