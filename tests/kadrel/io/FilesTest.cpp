/*
 * Checks the file functions against real files in folders made by MakeTestFolder: existence,
 * listing, directory creation, modification time and whole-file reads. The simple tests prepare
 * files with std::filesystem or WriteTextFile and compare what comes back. The reading tests add
 * locks, a test hook and a second thread, because a file may be locked or shortened while it is
 * read. Strings and data from the library are used without a release, so a pool must be open on
 * each thread that makes them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableData.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/Files.h"
#include "kadrel/io/ZKFileErrors.h"
#include "kadrel/util/Date.h"
#include "win32posix/win32.h"

namespace {

namespace fs = std::filesystem;
using kadrel::base::AutoReleasePoolScope;
using kadrel::data::IZKString;
using zorbel::test::MakeTestFolder;
using zorbel::test::WriteTextFile;

// Goes through c_str(), so the text ends at the first zero byte. The result is not released by
// callers and must not be used after the pool closes.
const IZKString* S(const std::string& text) { return kadrel::data::StringFromUTF8(text.c_str()); }

std::set<std::string> Names(kadrel::data::MutableList* list) {
  std::set<std::string> names;
  for (int32_t i = 0; i < list->Count(); ++i) {
    // The cast is unchecked, so the list must hold nothing but strings.
    names.insert(static_cast<const IZKString*>(list->ObjectAt(i))->UTF8String());
  }
  return names;
}

std::string Bytes(kadrel::data::MutableData* data) {
  // Passes the length explicitly, so zero bytes in the data are kept and padding would show up in
  // a comparison.
  return std::string(static_cast<const char*>(data->Bytes()), static_cast<size_t>(data->Length()));
}

TEST(Files, ExistsAndIsDirectoryFollowLinks) {
  AutoReleasePoolScope pool;
  std::string folder = MakeTestFolder("exists");
  WriteTextFile(folder + "/file", "x");
  fs::create_symlink(folder + "/file", folder + "/link");
  fs::create_symlink(folder + "/missing", folder + "/dangling");
  struct Case {
    const char* name;
    bool exists;
    bool directory;
  };
  // The empty name stands for the folder itself. A link is judged by its target, so the dangling
  // one does not exist although its directory entry does.
  for (Case c : {Case{"", true, true}, Case{"/file", true, false}, Case{"/link", true, false},
                 Case{"/dangling", false, false}, Case{"/missing", false, false}}) {
    EXPECT_EQ(kadrel::io::FileExists(S(folder + c.name)), c.exists) << c.name;
    EXPECT_EQ(kadrel::io::IsDirectory(S(folder + c.name)), c.directory) << c.name;
  }
}

TEST(Files, ListDirectoryGivesEveryNameButTheDotEntries) {
  AutoReleasePoolScope pool;
  std::string folder = MakeTestFolder("list");
  WriteTextFile(folder + "/a.txt", "a");
  WriteTextFile(folder + "/.hidden", "h");
  fs::create_directory(folder + "/sub");
  // The system's order is kept, so compare as sets.
  EXPECT_EQ(Names(kadrel::io::ListDirectory(S(folder))), (std::set<std::string>{"a.txt", ".hidden", "sub"}));
  // The subfolder was just created, so a count of 0 shows that "." and ".." are filtered out.
  EXPECT_EQ(kadrel::io::ListDirectory(S(folder + "/sub"))->Count(), 0);
  EXPECT_THROW(kadrel::io::ListDirectory(S(folder + "/missing")), kadrel::io::ZKFileNotFound);
}

TEST(Files, CreateDirectoriesMakesMissingParents) {
  AutoReleasePoolScope pool;
  std::string folder = MakeTestFolder("create");
  kadrel::io::CreateDirectories(S(folder + "/a/b/c"));
  EXPECT_TRUE(fs::is_directory(folder + "/a/b/c"));
  kadrel::io::CreateDirectories(S(folder + "/a/b/c"));  // already there: nothing
  WriteTextFile(folder + "/file", "x");
  // A regular file stands where a parent directory is needed, so the call must raise and not treat
  // the path as done.
  EXPECT_THROW(kadrel::io::CreateDirectories(S(folder + "/file/d")), kadrel::base::ZKException);
}

TEST(Files, ModificationDateIsTheLastWriteTime) {
  AutoReleasePoolScope pool;
  std::string path = MakeTestFolder("date") + "/file";
  WriteTextFile(path, "x");
  // 2024-05-01 10:00:00 UTC.
  constexpr double kSeconds = 1714557600.0;
  // FILETIME counts 100-nanosecond ticks from 1601, which is 11644473600 seconds before 1970. The
  // extra 1230000 ticks are 0.123 seconds and show that fractions survive.
  uint64_t ticks = static_cast<uint64_t>(kSeconds + 11644473600.0) * 10000000u + 1230000u;
  // The structure takes the low 32 bits first, then the high ones.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE file = CreateFileW(S(path)->WideCString(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  // The handle was opened with share mode 0, so it has to be closed before others can open the
  // file.
  CloseHandle(file);
  EXPECT_NEAR(kadrel::io::ModificationDate(S(path))->Seconds(), kSeconds + 0.123, 1e-3);
  EXPECT_THROW(kadrel::io::ModificationDate(S(path + ".missing")), kadrel::io::ZKFileNotFound);
}

TEST(Files, ReadFileDataReadsTheWholeFile) {
  AutoReleasePoolScope pool;
  std::string folder = MakeTestFolder("read");
  std::string content(100000, '\0');
  // The repeating alphabet makes a lost or misplaced block visible, unless it is shifted by a
  // multiple of 26.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  WriteTextFile(folder + "/big", content);
  WriteTextFile(folder + "/empty", "");
  EXPECT_EQ(Bytes(kadrel::io::ReadFileData(S(folder + "/big"), false)), content);
  // The second argument asks for the lock; with nobody else holding one, the result must be the
  // same.
  EXPECT_EQ(Bytes(kadrel::io::ReadFileData(S(folder + "/big"), true)), content);
  EXPECT_EQ(kadrel::io::ReadFileData(S(folder + "/empty"), true)->Length(), 0);
  EXPECT_THROW(kadrel::io::ReadFileData(S(folder + "/missing"), false), kadrel::io::ZKFileNotFound);
  EXPECT_THROW(kadrel::io::ReadFileData(nullptr, false), kadrel::base::ZKNullPtr);
}

TEST(Files, ReadFileDataWithTheLockWaitsForAnExclusiveLock) {
  AutoReleasePoolScope pool;
  std::string path = MakeTestFolder("lock") + "/file";
  WriteTextFile(path, "locked text");
  // Sharing for read and write lets the reader open the file, so that the lock alone holds it
  // back.
  HANDLE holder = CreateFileW(S(path)->WideCString(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED whole = {};
  // The zeroed OVERLAPPED starts the range at offset 0 and the two maximum lengths cover the whole
  // file. UnlockFile below must name the same range.
  ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));
  std::atomic<bool> done{false};
  std::string read;
  std::thread reader([&] {
    AutoReleasePoolScope threadPool;
    // Copies the bytes into a std::string before the thread's own pool closes and the data may go
    // away.
    read = Bytes(kadrel::io::ReadFileData(S(path), true));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(done.load()) << "the reader must wait for the exclusive lock";
  ASSERT_TRUE(UnlockFile(holder, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
  // The join comes before the comparison because read is a plain string, which must not be touched
  // by two threads at once.
  reader.join();
  CloseHandle(holder);
  EXPECT_EQ(read, "locked text");
}

// A file that shrinks while it is read must not come back padded with zeros: the read either
// saw the file before or after the cut, or raises.
// The shrink happens exactly between the size and the read, where a reader that trusted the
// size would hand back a buffer padded with zeros.
TEST(Files, AFileThatShrinksBetweenSizeAndReadRaisesChangedWhileRead) {
  // Static, so the hook can use the path without capturing it.
  static std::string path;
  path = MakeTestFolder("shrink-forced") + "/file";
  WriteTextFile(path, std::string(4096, 'x'));
  kadrel::io::SetReadFileDataHookForTesting([](const kadrel::data::IZKString*) { fs::resize_file(path, 1000); });
  AutoReleasePoolScope pool;
  std::string message;
  try {
    kadrel::io::ReadFileData(S(path), false);
  } catch (const kadrel::base::ZKException& failure) {
    message = failure.Message()->UTF8String();
  }
  // Removed after the catch, so it is cleared whether or not the read raised. Left in place, it
  // would run again in the read below and in later tests.
  kadrel::io::SetReadFileDataHookForTesting(nullptr);
  EXPECT_NE(message.find("changed while read (1000 of 4096 bytes)"), std::string::npos) << message;
  EXPECT_EQ(Bytes(kadrel::io::ReadFileData(S(path), true)), std::string(1000, 'x')) << "an unchanged file reads whole";
}

TEST(Files, ReadFileDataNeverPadsAShrunkFile) {
  std::string path = MakeTestFolder("shrink") + "/file";
  // 8 MiB makes the read long enough for a cut to land in the middle of it.
  const std::string content(8 << 20, 'x');
  int raised = 0;
  for (int round = 0; round < 12; ++round) {
    WriteTextFile(path, content);
    std::atomic<bool> reading{false};
    // Waits for the flag, then cuts after a delay that grows by 200 microseconds per round, from 0
    // to 2200, to hit different moments of the read.
    std::thread cutter([&] {
      while (!reading) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
      fs::resize_file(path, 1000);
    });
    AutoReleasePoolScope pool;
    try {
      reading = true;
      std::string read = Bytes(kadrel::io::ReadFileData(S(path), false));
      // A successful read must be the whole old file or the whole new one; a length in between
      // would be a torn read.
      EXPECT_TRUE(read.size() == content.size() || read.size() == 1000) << read.size();
      // Padding would appear as zero bytes, which are not 'x'.
      EXPECT_EQ(read.find_first_not_of('x'), std::string::npos) << "read " << read.size() << " bytes";
    } catch (const kadrel::base::ZKException&) {
      ++raised;
    }
    // The cutter uses variables of this round, and the next round rewrites the file, so it has to
    // finish first.
    cutter.join();
  }
  // How many reads raise depends on timing, so the number is reported and not checked.
  SUCCEED() << raised << " reads saw the file shrink";
}

}  // namespace
