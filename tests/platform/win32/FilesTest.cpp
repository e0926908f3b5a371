/*
 * Checks the Win32 file calls against real files, links, folders, pipes and terminals, mostly by
 * making a change through one interface and looking at it through the other. Each file test works
 * in a folder from MakeTestFolder and opens handles through Open or CreateFileW, which it closes
 * itself. Failures are judged by the return value and by GetLastError read before another Win32
 * call can replace it. The current folder and the standard descriptors belong to the whole
 * process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "TestText.h"
#include "win32posix/win32.h"

// POSIX leaves it to the program to declare this; the child started further down gets its
// environment from it.
extern char** environ;

namespace {

using win32posix::test::Error;
using win32posix::test::Narrow;
using win32posix::test::Wide;
namespace fs = std::filesystem;
using zorbel::test::MakeTestFolder;
using zorbel::test::ReadTextFile;
using zorbel::test::WriteTextFile;

// Shares reading, writing and deletion, so that a second open of the same file is not refused over
// sharing and the tests see just the rule they are about. The caller owns the handle.
HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     disposition, flags, nullptr);
}

TEST(CreateFile, DispositionsFollowWindowsRules) {
  // One row gives a disposition, whether the file is there beforehand with the text "old", and the
  // outcome. CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still report
  // ERROR_ALREADY_EXISTS, so error is checked for successful opens too.
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;           // last error after the call
    const char* contents;  // the file afterwards; null: it does not exist
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  std::string folder = MakeTestFolder("dispositions");
  int index = 0;
  for (const Case& c : cases) {
    // A new name for each row keeps the file left by one row from becoming the starting state of
    // the next.
    std::string path = folder + "/file" + std::to_string(index++);
    if (c.exists) WriteTextFile(path, "old");
    // An arbitrary code that no row expects, so a success that leaves the last error untouched is
    // caught.
    SetLastError(12345);
    HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, c.disposition);
    // Saved at once, since building the trace text and the checks below could change it.
    DWORD error = GetLastError();
    SCOPED_TRACE("disposition " + std::to_string(c.disposition) + (c.exists ? " on an existing file" : " on none"));
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(error, c.error);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    if (c.contents == nullptr) {
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_EQ(ReadTextFile(path), c.contents);
    }
  }
}

// The link's target is missing, so both dispositions create it through the link. The last error is
// ERROR_SUCCESS and not ERROR_ALREADY_EXISTS, because the file is new even though the link was
// there.
TEST(CreateFile, CreatingThroughADanglingLinkMakesItsTarget) {
  std::string folder = MakeTestFolder("dangling-create");
  for (DWORD disposition : {static_cast<DWORD>(OPEN_ALWAYS), static_cast<DWORD>(CREATE_ALWAYS)}) {
    SCOPED_TRACE(disposition);
    // The disposition's number in both names keeps the two rounds from meeting each other's files.
    std::string target = folder + "/target" + std::to_string(disposition);
    std::string link = folder + "/link" + std::to_string(disposition);
    fs::create_symlink(target, link);
    HANDLE file = Open(link, GENERIC_WRITE, disposition);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), Error(ERROR_SUCCESS));
    EXPECT_TRUE(WriteFile(file, "x", 1, nullptr, nullptr));
    CloseHandle(file);
    EXPECT_EQ(ReadTextFile(target), "x");
    EXPECT_TRUE(fs::is_symlink(link));
  }
  // CREATE_NEW needs the name itself to be free. A dangling link already takes it, so the call
  // fails and the link is not followed.
  fs::create_symlink(folder + "/other", folder + "/new-link");
  EXPECT_EQ(Open(folder + "/new-link", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), Error(ERROR_FILE_EXISTS)) << "the link is there";
}

TEST(CreateFile, ReportsMissingFoldersFoldersAndBadArguments) {
  std::string folder = MakeTestFolder("open-errors");
  struct Case {
    std::string path;
    DWORD access;
    DWORD disposition;
    DWORD flags;
    DWORD error;
  };
  // Valid dispositions run from 1 to 5, so 0 and 6 test both edges. A missing parent folder is
  // ERROR_PATH_NOT_FOUND even for dispositions that create files, since they make the file but not
  // its folders.
  const Case cases[] = {
      {folder + "/missing/file", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {folder + "/missing/file", GENERIC_WRITE, CREATE_NEW, 0, ERROR_PATH_NOT_FOUND},
      {folder + "/missing/file", GENERIC_WRITE, OPEN_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
      {folder, GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},  // a folder needs backup semantics
      {folder + "/x", GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER},
      {folder + "/x", GENERIC_READ, 6, 0, ERROR_INVALID_PARAMETER},
      {folder + "/x", GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER},  // needs write access
      {"", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " disposition " + std::to_string(c.disposition));
    EXPECT_EQ(Open(c.path, c.access, c.disposition, c.flags), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A null name is a bad parameter, unlike the empty name in the table, which counts as a path
  // that is not found.
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_PARAMETER));

  // The same folder and access that the table expects to be denied; the backup flag alone makes
  // the difference.
  HANDLE folderHandle = Open(folder, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folderHandle, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION information{};
  ASSERT_TRUE(GetFileInformationByHandle(folderHandle, &information));
  EXPECT_TRUE(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(CloseHandle(folderHandle));
}

TEST(CreateFile, NarrowNamesAreUtf8) {
  std::string folder = MakeTestFolder("narrow");
  // The bytes C3 A9 are the UTF-8 form of U+00E9, so the narrow name used to create the file and
  // the wide name used to look it up must lead to the same file.
  std::string path = folder + "/caf\xC3\xA9.txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(fs::exists(fs::u8path(path)));
  std::u16string wide = Wide(folder) + u"/caf\u00E9.txt";
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FileHandle, FlushOfAWriteThroughHandleSucceedsAndStillNeedsWriteAccess) {
  std::string path = MakeTestFolder("write-through") + "/log.txt";
  // FILE_APPEND_DATA without GENERIC_WRITE must be enough both for writing and for the flush. The
  // reader below has the same write-through flag but no write right, and its flush is denied.
  HANDLE writer = Open(path, FILE_APPEND_DATA, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "line\n", 5, &written, nullptr));
  EXPECT_TRUE(FlushFileBuffers(writer));
  EXPECT_EQ(ReadTextFile(path), "line\n");
  HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), Error(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
  CloseHandle(writer);
}

// The steps share one handle and its file pointer, so each starts where the one before left off
// and their order matters.
TEST(FileHandle, ReadWriteSeekSizeAndSetEndRoundTrip) {
  std::string path = MakeTestFolder("round-trip") + "/data.bin";
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<char> bytes(100000);
  // The values repeat only every 256 bytes, since 7 is odd, so a small shift or a lost byte shows
  // up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(FlushFileBuffers(file));

  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 100000);
  // Starts nonzero to prove that the call writes the high half even when it is 0.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), 100000u);
  EXPECT_EQ(high, 0u);

  LARGE_INTEGER position{};
  LARGE_INTEGER zero{};
  ASSERT_TRUE(SetFilePointerEx(file, zero, &position, FILE_BEGIN));
  EXPECT_EQ(position.QuadPart, 0);
  // Ten bytes larger than the file, so the read must stop early and report 100000 instead of
  // failing.
  std::vector<char> back(bytes.size() + 10);
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
  EXPECT_EQ(read, bytes.size());  // the whole file, then the end
  EXPECT_EQ(std::memcmp(back.data(), bytes.data(), bytes.size()), 0);
  ASSERT_TRUE(ReadFile(file, back.data(), 10, &read, nullptr));
  EXPECT_EQ(read, 0u) << "at the end of the file a read succeeds with no bytes";

  LARGE_INTEGER distance{};
  // The moves add up: 100000 - 10 = 99990 from the end, then 99990 - 5 = 99985 from there. Reading
  // three bytes at that place shows that the pointer really moved.
  distance.QuadPart = -10;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 99990);
  distance.QuadPart = -5;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_CURRENT));
  EXPECT_EQ(position.QuadPart, 99985);
  ASSERT_TRUE(ReadFile(file, back.data(), 3, &read, nullptr));
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::memcmp(back.data(), bytes.data() + 99985, 3), 0);

  // SetEndOfFile cuts at the pointer, and extends there too.
  EXPECT_EQ(SetFilePointer(file, 100, nullptr, FILE_BEGIN), 100u);
  // The file shrinks from 100000 to 100 bytes, the pointer set just above.
  ASSERT_TRUE(SetEndOfFile(file));
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 100);
  LONG highPart = 1;  // 4 GiB + 5
  EXPECT_EQ(SetFilePointer(file, 5, &highPart, FILE_BEGIN), 5u);
  // SetFilePointer returns only the low half, and a valid low half can equal
  // INVALID_SET_FILE_POINTER. The last error is what tells success from failure, so a success must
  // clear it.
  EXPECT_EQ(GetLastError(), Error(ERROR_SUCCESS));
  EXPECT_EQ(highPart, 1);
  // Moving the pointer past the end does not grow the file; this call does. The size 4294967301
  // then reads back as 1 in the high half and 5 in the low half.
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, &high), 5u);
  EXPECT_EQ(high, 1u);

  // One byte before the start of the file cannot be reached. The call after it fails for another
  // reason: 7 is not a move method.
  distance.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(file, distance, &position, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), Error(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseHandle(file));

  // The handle value is stale here. Open nothing between the close and this read, since a new
  // handle could be given the same value.
  EXPECT_FALSE(ReadFile(file, back.data(), 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_HANDLE));
}

// The right is fixed when the handle is opened, whatever the file itself would allow: cutting the
// file counts as writing, and a handle opened for writing alone cannot read.
TEST(FileHandle, AccessRightsAreChecked) {
  std::string path = MakeTestFolder("access") + "/file";
  WriteTextFile(path, "abc");
  char byte = 'x';
  DWORD count = 0;
  HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reader, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), Error(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_EQ(GetLastError(), Error(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
  HANDLE writer = Open(path, GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReadFile(writer, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), Error(ERROR_ACCESS_DENIED));
  CloseHandle(writer);
}

TEST(FileHandle, AppendDataOnlyWritesAtTheEnd) {
  std::string path = MakeTestFolder("append") + "/log";
  WriteTextFile(path, "one ");
  HANDLE file = Open(path, FILE_APPEND_DATA, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Moving to the start succeeds but does not steer the write. If it did, the file would end up as
  // "two " and not "one two".
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "two", 3, &written, nullptr));
  CloseHandle(file);
  EXPECT_EQ(ReadTextFile(path), "one two");
}

TEST(FileHandle, TimesAndInformation) {
  std::string path = MakeTestFolder("times") + "/file";
  WriteTextFile(path, "12345");
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 2024-05-01 10:00:00 UTC is 1714557600 s after 1970.
  ULONGLONG intervals = (1714557600ULL + 11644473600ULL) * 10000000ULL + 1234567;
  // The count is in units of 100 ns since 1601, and 11644473600 is the number of seconds from then
  // to 1970. The extra 1234567 units are 0.1234567 s, so the fraction must survive the round trip
  // too. The first cast keeps the low 32 bits and the shift gives the high ones.
  FILETIME written{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
  // Null leaves the creation and access times as they are, so only the write time is set.
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  FILETIME back{};
  FILETIME access{};
  ASSERT_TRUE(GetFileTime(file, nullptr, &access, &back));
  EXPECT_EQ(back.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(back.dwHighDateTime, written.dwHighDateTime);
  BY_HANDLE_FILE_INFORMATION information{};
  ASSERT_TRUE(GetFileInformationByHandle(file, &information));
  EXPECT_EQ(information.nFileSizeLow, 5u);
  EXPECT_EQ(information.nNumberOfLinks, 1u);
  EXPECT_EQ(information.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The low half of the file index carries the low 32 bits of the inode number, which the cast
  // cuts out on the other side.
  EXPECT_EQ(information.nFileIndexLow, static_cast<DWORD>(status.st_ino));
  EXPECT_EQ(status.st_mtim.tv_sec, 1714557600);
  CloseHandle(file);

  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
}

// Locks ----------------------------------------------------------------------------------------

BOOL Lock(HANDLE file, DWORD flags, DWORD offset = 0, DWORD length = 100) {
  // LockFileEx takes the start of the range from this record, so the rest of it, with the high
  // half of the offset, has to be zero. The defaults lock bytes 0 to 99. The test files are only a
  // few bytes long, so these ranges also show that a lock may reach past the end.
  OVERLAPPED where{};
  where.Offset = offset;
  return LockFileEx(file, flags, 0, length, 0, &where);
}

// Without the second flag a conflicting request would wait, and a test that holds both locks on
// one thread would hang.
constexpr DWORD kExclusiveNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;

TEST(FileLocks, ASecondExclusiveLockFromAnotherOpenFailsAtOnce) {
  std::string path = MakeTestFolder("locks") + "/file";
  WriteTextFile(path, "data");
  // Two opens of the file in one process. The conflict below shows that a lock belongs to the open
  // and not to the process.
  HANDLE first = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  HANDLE second = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Lock(first, kExclusiveNow));
  EXPECT_FALSE(Lock(second, kExclusiveNow));
  EXPECT_EQ(GetLastError(), Error(ERROR_LOCK_VIOLATION));
  EXPECT_FALSE(Lock(second, LOCKFILE_FAIL_IMMEDIATELY)) << "a shared lock conflicts with an exclusive one";
  // The first lock covers bytes 0 to 99 and this one 100 to 199, so they touch without
  // overlapping.
  EXPECT_TRUE(Lock(second, kExclusiveNow, 100)) << "the range after the locked one is free";
  // The unlock names exactly the range that was locked; after it the second handle can take that
  // range as well.
  ASSERT_TRUE(UnlockFile(first, 0, 0, 100, 0));
  EXPECT_TRUE(Lock(second, kExclusiveNow));
  CloseHandle(first);
  CloseHandle(second);
}

TEST(FileLocks, SharedLocksCoexistAndExcludeWriters) {
  std::string path = MakeTestFolder("shared") + "/file";
  WriteTextFile(path, "data");
  HANDLE a = Open(path, GENERIC_READ, OPEN_EXISTING);
  HANDLE b = Open(path, GENERIC_READ, OPEN_EXISTING);
  HANDLE c = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  // The whole file, as a reader asks for it: offset 0, both halves of the length all ones.
  OVERLAPPED start{};
  // Both handles were opened for reading only, which is enough for a shared lock.
  ASSERT_TRUE(LockFileEx(a, LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));
  ASSERT_TRUE(LockFileEx(b, LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));
  // Byte 1000000 is far past the end of this 4-byte file, yet the shared ranges cover it. Both of
  // them must be gone before the exclusive lock is granted.
  EXPECT_FALSE(Lock(c, kExclusiveNow, 1000000));
  EXPECT_EQ(GetLastError(), Error(ERROR_LOCK_VIOLATION));
  ASSERT_TRUE(UnlockFileEx(a, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &start));
  EXPECT_FALSE(Lock(c, kExclusiveNow, 1000000)) << "b still holds its shared lock";
  // Releases a lock taken with LockFileEx through the older call, so both must read the range in
  // the same way.
  ASSERT_TRUE(UnlockFile(b, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
  EXPECT_TRUE(Lock(c, kExclusiveNow, 1000000));
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
}

TEST(FileLocks, ALockSurvivesClosingAnotherDescriptorOfTheFile) {
  std::string path = MakeTestFolder("ofd") + "/file";
  WriteTextFile(path, "data");
  HANDLE holder = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(Lock(holder, kExclusiveNow));
  // A process-wide POSIX lock would be dropped by closing any descriptor of the file.
  HANDLE other = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(other));
  // Opened and closed directly, outside the handle layer, because code elsewhere in a process may
  // do the same with a file that is locked.
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  close(descriptor);
  HANDLE contender = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  // Refused only if the lock outlived both closes above. The contender stays open, so the same
  // request can succeed once the holder is closed.
  EXPECT_FALSE(Lock(contender, kExclusiveNow));
  EXPECT_EQ(GetLastError(), Error(ERROR_LOCK_VIOLATION));
  // Closing the holder's handle releases its lock.
  EXPECT_TRUE(CloseHandle(holder));
  EXPECT_TRUE(Lock(contender, kExclusiveNow));
  CloseHandle(contender);
}

TEST(FileLocks, AWaitingLockIsGrantedWhenTheHolderUnlocks) {
  std::string path = MakeTestFolder("wait") + "/file";
  WriteTextFile(path, "data");
  HANDLE holder = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  HANDLE waiter = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(Lock(holder, kExclusiveNow));
  std::atomic<bool> granted{false};
  std::thread thread([&] {
    OVERLAPPED start{};
    // With no flags the lock is shared and the call blocks until it is granted, so it has to run
    // on a thread of its own.
    EXPECT_TRUE(LockFileEx(waiter, 0, 0, 100, 0, &start));  // shared, waiting
    granted = true;
  });
  // Gives the thread time to reach the lock. If it starts late the check below still holds,
  // because nothing can be granted before the holder unlocks; the pause just makes the check
  // stricter.
  Sleep(50);
  EXPECT_FALSE(granted.load());
  ASSERT_TRUE(UnlockFile(holder, 0, 0, 100, 0));
  // Joined before the handles are closed, since the thread is still using the waiter's handle.
  thread.join();
  EXPECT_TRUE(granted.load());
  CloseHandle(holder);
  CloseHandle(waiter);
}

// Attributes, links and names --------------------------------------------------------------------

TEST(FileAttributes, KindsHiddenReadOnlyAndErrors) {
  // The attributes are compared for equality, so an extra bit fails too: NORMAL must stand alone,
  // and a leading dot is what makes a file hidden.
  std::string folder = MakeTestFolder("attributes");
  WriteTextFile(folder + "/plain", "x");
  WriteTextFile(folder + "/.hidden", "x");
  fs::create_directory(folder + "/sub");
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/plain").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/.hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/sub/").c_str()), FILE_ATTRIBUTE_DIRECTORY);

  ASSERT_TRUE(SetFileAttributesW(Wide(folder + "/plain").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/plain").c_str()), FILE_ATTRIBUTE_READONLY);
  // Setting NORMAL is how the read-only mark is taken off again.
  ASSERT_TRUE(SetFileAttributesW(Wide(folder + "/plain").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/plain").c_str()), FILE_ATTRIBUTE_NORMAL);

  // The error depends on which part of the path fails. A missing last name is
  // ERROR_FILE_NOT_FOUND; a missing folder before it, or a plain file used as a folder, is
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), Error(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/missing/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), Error(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/plain/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), Error(ERROR_PATH_NOT_FOUND));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_FALSE(GetFileAttributesExW(Wide(folder + "/missing").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), Error(ERROR_FILE_NOT_FOUND));
}

TEST(FileAttributes, LinksAreReportedNotFollowedAndReparsePointsOpenTheLink) {
  std::string folder = MakeTestFolder("links");
  WriteTextFile(folder + "/target", "target text");
  fs::create_symlink(folder + "/target", folder + "/link");
  fs::create_symlink(folder + "/nowhere", folder + "/dangling");
  fs::create_directory_symlink(folder, folder + "/folder-link");

  // Both links give the same answer although only one has a target, which shows that the link
  // itself is examined. A link to a folder also carries the directory bit.
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/link").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/dangling").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(Wide(folder + "/folder-link").c_str()),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

  // Opening follows a link unless FILE_FLAG_OPEN_REPARSE_POINT asks for the link itself.
  HANDLE followed = Open(folder + "/link", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(followed, INVALID_HANDLE_VALUE);
  char text[32] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(followed, text, sizeof(text), &read, nullptr));
  EXPECT_EQ(std::string(text, read), "target text");
  CloseHandle(followed);

  // Following this link leads nowhere, so the open fails; the loop below opens the same link with
  // the flag and succeeds.
  EXPECT_EQ(Open(folder + "/dangling", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), Error(ERROR_FILE_NOT_FOUND));
  for (const char* name : {"/link", "/dangling"}) {
    SCOPED_TRACE(name);
    HANDLE link = Open(folder + name, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(link, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION information{};
    ASSERT_TRUE(GetFileInformationByHandle(link, &information));
    EXPECT_EQ(information.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    // The handle stands for the link and not for the target's contents, so there is nothing to
    // read, even where the target exists.
    EXPECT_FALSE(ReadFile(link, text, sizeof(text), &read, nullptr));
    CloseHandle(link);
  }
  // Opening an ordinary file with the flag is an ordinary open.
  HANDLE plain = Open(folder + "/target", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ReadFile(plain, text, sizeof(text), &read, nullptr));
  EXPECT_EQ(read, 11u);
  CloseHandle(plain);

  // Deleting a link removes the link, not its target.
  EXPECT_TRUE(DeleteFileW(Wide(folder + "/link").c_str()));
  EXPECT_TRUE(fs::exists(folder + "/target"));
  // A link to a folder is removed with the folder call, and the folder it points to, here the test
  // folder itself, stays.
  EXPECT_TRUE(RemoveDirectoryW(Wide(folder + "/folder-link").c_str()));
  EXPECT_TRUE(fs::exists(folder));
}

TEST(FileSystem, MoveReplacesOnlyWhenAskedAndFoldersComeAndGo) {
  std::string folder = MakeTestFolder("names");
  WriteTextFile(folder + "/a", "a");
  WriteTextFile(folder + "/b", "b");
  // Returns a temporary string whose characters live to the end of the full expression, long
  // enough for the call it is passed to.
  auto w = [&](const std::string& name) { return Wide(folder + name); };
  // The moves form a chain. The refused one must leave both files as they were, the next puts "a"
  // over "b", and the last goes to a free name and so needs no flag.
  EXPECT_FALSE(MoveFileExW(w("/a").c_str(), w("/b").c_str(), 0));
  EXPECT_EQ(GetLastError(), Error(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadTextFile(folder + "/b"), "b");
  EXPECT_TRUE(MoveFileExW(w("/a").c_str(), w("/b").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadTextFile(folder + "/b"), "a");
  EXPECT_FALSE(fs::exists(folder + "/a"));
  EXPECT_TRUE(MoveFileExW(w("/b").c_str(), w("/c").c_str(), 0));
  EXPECT_TRUE(DeleteFileW(w("/c").c_str()));
  EXPECT_FALSE(fs::exists(folder + "/c"));
  EXPECT_TRUE(CreateDirectoryW(w("/new").c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(folder + "/new"));
  EXPECT_TRUE(RemoveDirectoryW(w("/new").c_str()));
  EXPECT_FALSE(fs::exists(folder + "/new"));
}

TEST(FileSystem, ErrorsRightAfterEachCall) {
  std::string folder = MakeTestFolder("errors");
  WriteTextFile(folder + "/a", "a");
  // The test counts on this to make the folder "full" as well, so that it exists and is not empty.
  WriteTextFile(folder + "/full/inside", "x");
  auto w = [&](const std::string& name) { return Wide(folder + name); };
  // The call is stored as a function so that it runs in the loop, right after the last error is
  // cleared, and not while the table is built.
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"create an existing folder", [&] { return CreateDirectoryW(w("/full").c_str(), nullptr); },
       ERROR_ALREADY_EXISTS},
      {"create in a missing folder", [&] { return CreateDirectoryW(w("/missing/x").c_str(), nullptr); },
       ERROR_PATH_NOT_FOUND},
      {"remove a full folder", [&] { return RemoveDirectoryW(w("/full").c_str()); }, ERROR_DIR_NOT_EMPTY},
      {"remove a missing folder", [&] { return RemoveDirectoryW(w("/missing").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"delete a missing file", [&] { return DeleteFileW(w("/missing").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"delete in a missing folder", [&] { return DeleteFileW(w("/missing/x").c_str()); }, ERROR_PATH_NOT_FOUND},
      {"delete a folder", [&] { return DeleteFileW(w("/full").c_str()); }, ERROR_ACCESS_DENIED},
      {"move a missing file", [&] { return MoveFileExW(w("/missing").c_str(), w("/c").c_str(), 0); },
       ERROR_FILE_NOT_FOUND},
      {"move into a missing folder", [&] { return MoveFileExW(w("/a").c_str(), w("/missing/c").c_str(), 0); },
       ERROR_PATH_NOT_FOUND},
      {"enter a missing folder", [&] { return SetCurrentDirectoryW(w("/missing").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"enter a file", [&] { return SetCurrentDirectoryW(w("/a").c_str()); }, ERROR_DIRECTORY},
  };
  // Each call is expected to fail and so to change nothing, which keeps the rows independent of
  // their order.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST(FileSystem, CreatesFolderTrees) {
  std::string folder = MakeTestFolder("tree");
  std::u16string deep = Wide(folder + "/one/two/three");
  // Makes all three levels in one call, where CreateDirectoryW would fail for the missing parent.
  // The result is the error code itself and not a BOOL, so ERROR_SUCCESS means that it worked.
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_directory(folder + "/one/two/three"));
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetLastError(), Error(ERROR_ALREADY_EXISTS));
  // A doubled separator and a trailing one are accepted and add no level.
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, Wide(folder + "/four//five/").c_str(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_directory(folder + "/four/five"));
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"relative/path", nullptr), ERROR_BAD_PATHNAME);
  WriteTextFile(folder + "/file", "x");
  // A file in the middle of the path gives ERROR_PATH_NOT_FOUND. A file at the very end gives
  // ERROR_FILE_EXISTS, while an existing folder there gave ERROR_ALREADY_EXISTS above.
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, Wide(folder + "/file/below").c_str(), nullptr), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, Wide(folder + "/file").c_str(), nullptr), ERROR_FILE_EXISTS);
}

// Listings ---------------------------------------------------------------------------------------

struct Entry {
  std::u16string name;
  DWORD attributes;
  DWORD size;
  bool operator<(const Entry& other) const { return name < other.name; }
};

// Every entry FindFirstFileW/FindNextFileW give for `pattern`, in their order; the last error
// after the end is checked to be ERROR_NO_MORE_FILES. The record is filled with garbage before
// each call, so a name must come terminated and the other fields set, whatever the record held.
std::vector<Entry> List(const std::u16string& pattern) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW data;
  std::memset(&data, 0xA5, sizeof data);
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  // A failed search and an empty result look the same to the caller, so tests about failures call
  // FindFirstFileW themselves.
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    // The name is copied here, before the record is overwritten for the next entry.
    entries.push_back({data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwReserved1, 0u);
    EXPECT_EQ(data.cAlternateFileName[0], 0);
    std::memset(&data, 0xA5, sizeof data);
  } while (FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), Error(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  return entries;
}

// A set hides order and duplicates, so a test that cares about either must also look at the list.
std::set<std::u16string> Names(const std::vector<Entry>& entries) {
  std::set<std::u16string> names;
  for (const Entry& entry : entries) names.insert(entry.name);
  return names;
}

TEST(FindFiles, ListsEveryEntryWithDotsFirst) {
  std::string folder = MakeTestFolder("listing");
  WriteTextFile(folder + "/a.txt", "12345");
  WriteTextFile(folder + "/b.dat", "");
  WriteTextFile(folder + "/.hidden", "");
  WriteTextFile(folder + "/noext", "");
  WriteTextFile(fs::u8path(folder + "/caf\xC3\xA9.txt").string(), "");
  fs::create_directory(folder + "/sub");
  fs::create_symlink(folder + "/nowhere", folder + "/dangling");

  std::vector<Entry> entries = List(Wide(folder) + u"/*");
  // Stops the test before the first two entries are read from a list that may be too short.
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, u".");
  EXPECT_EQ(entries[1].name, u"..");
  EXPECT_EQ(entries[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
  std::set<std::u16string> expected = {u".",     u"..",  u"a.txt",         u"b.dat",   u".hidden",
                                       u"noext", u"sub", u"caf\u00E9.txt", u"dangling"};
  EXPECT_EQ(Names(entries), expected);
  // The set comparison above would pass if an entry came twice; the count catches that.
  EXPECT_EQ(entries.size(), expected.size());
  for (const Entry& entry : entries) {
    if (entry.name == u"a.txt") {
      EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_NORMAL);
      EXPECT_EQ(entry.size, 5u);
    }
    if (entry.name == u"sub") {
      EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_DIRECTORY);
    }
    if (entry.name == u".hidden") {
      EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_HIDDEN);
    }
    if (entry.name == u"dangling") {
      EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    }
  }
  EXPECT_EQ(Names(List(Wide(folder) + u"/*.*")), expected) << "*.* matches names without a dot too";
  EXPECT_EQ(Names(List(Wide(folder) + u"//*")), expected) << "a folder given with its trailing separator";
  EXPECT_EQ(Names(List(Wide(folder) + u"/*.txt")), (std::set<std::u16string>{u"a.txt", u"caf\u00E9.txt"}));
  EXPECT_EQ(Names(List(Wide(folder) + u"/?.*")), (std::set<std::u16string>{u".", u"..", u"a.txt", u"b.dat"}));
  EXPECT_EQ(Names(List(Wide(folder) + u"/A.TXT")), std::set<std::u16string>{}) << "names are case-sensitive";

  // A name without wildcards finds that one entry.
  std::vector<Entry> one = List(Wide(folder) + u"/sub");
  // The folder is listed as an entry of its parent; without a wildcard its contents are not
  // searched.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, u"sub");
  EXPECT_EQ(one[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FindFiles, EmptyFoldersAndFailures) {
  std::string folder = MakeTestFolder("find-errors");
  fs::create_directory(folder + "/empty");
  WriteTextFile(folder + "/file", "x");
  // An empty folder still has its two dot entries, so the search succeeds. The pattern *.txt
  // matches neither, which is why the same folder gives ERROR_FILE_NOT_FOUND in the table.
  EXPECT_EQ(Names(List(Wide(folder) + u"/empty/*")), (std::set<std::u16string>{u".", u".."}));

  struct Case {
    std::u16string pattern;
    DWORD error;
  };
  // With a wildcard after it, the missing name is a folder to search and gives
  // ERROR_PATH_NOT_FOUND; as the last part of the pattern it is just an entry that is not found. A
  // pattern that ends in a separator names no entry at all.
  const Case cases[] = {
      {Wide(folder) + u"/missing/*", ERROR_PATH_NOT_FOUND},   {Wide(folder) + u"/file/*", ERROR_DIRECTORY},
      {Wide(folder) + u"/empty/*.txt", ERROR_FILE_NOT_FOUND}, {Wide(folder) + u"/missing", ERROR_FILE_NOT_FOUND},
      {Wide(folder) + u"/empty/", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(c.pattern.c_str(), &data), INVALID_HANDLE_VALUE) << Narrow(c.pattern);
    EXPECT_EQ(GetLastError(), c.error) << Narrow(c.pattern);
  }
  WIN32_FIND_DATAW data;
  // A made-up value that no search returned; it must be rejected as a handle and not used as a
  // pointer.
  EXPECT_FALSE(FindNextFileW(reinterpret_cast<HANDLE>(0x7ff0), &data));
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_HANDLE));
}

TEST(FindFiles, RecordKeepsTheWindowsFieldOrder) {
  // The times start right after the 4-byte attributes because FILETIME needs only 4-byte
  // alignment. Three times of 8 bytes lead to 28, and the four 4-byte fields after them to 44.
  // Names are counted in 2-byte units, hence MAX_PATH * 2.
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, ftCreationTime), 4u);
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, nFileSizeHigh), 28u);
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, cFileName), 44u);
  EXPECT_EQ(offsetof(WIN32_FIND_DATAW, cAlternateFileName), 44u + MAX_PATH * 2);
  EXPECT_EQ(sizeof(WIN32_FILE_ATTRIBUTE_DATA), 36u);
  EXPECT_EQ(sizeof(BY_HANDLE_FILE_INFORMATION), 52u);
  // This size and the offset below hold for 8-byte pointers: two of them come before Offset.
  EXPECT_EQ(sizeof(OVERLAPPED), 32u);
  EXPECT_EQ(offsetof(OVERLAPPED, Offset), 16u);
}

// Full, long and current paths -------------------------------------------------------------------

class CurrentFolderTest : public ::testing::Test {
 protected:
  // The current folder is shared by the whole process, so it is saved before each test and
  // restored afterwards, even when an assertion ends the test early.
  void SetUp() override { saved_ = fs::current_path(); }
  void TearDown() override { fs::current_path(saved_); }
  fs::path saved_;
};

TEST_F(CurrentFolderTest, FullPathsAreLexical) {
  std::string folder = MakeTestFolder("full");
  fs::create_directories(folder + "/real/inner");
  // Followed on disk, "link/.." would end in "real", the parent of the link's target. The expected
  // answer is the folder that holds the link, so the two readings can be told apart.
  fs::create_directory_symlink(folder + "/real/inner", folder + "/link");
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(folder).c_str()));
  struct Case {
    std::u16string input;
    std::u16string expected;
  };
  // The relative rows need the current folder to read back exactly as this text, so the test
  // folder's path must not itself run through a link.
  const std::u16string here = Wide(folder);
  const Case cases[] = {
      {u"a", here + u"/a"},
      {u"a/b/", here + u"/a/b/"},
      {u"./a/./b", here + u"/a/b"},
      {u"a/../b", here + u"/b"},
      {u"a//b", here + u"/a/b"},
      {u".", here},
      {u"link/..", here},  // lexical: the link's target folder is not consulted
      {u"/x/y/../z", u"/x/z"},
      {u"/x/y/..", u"/x"},
      {u"/x/y/.", u"/x/y"},
      {u"/x/y/../", u"/x/"},
      {u"/..", u"/"},
      {u"/../../a", u"/a"},
      {u"/", u"/"},
      {u"//x", u"/x"},
  };
  for (const Case& c : cases) {
    WCHAR buffer[MAX_PATH];
    LPWSTR filePart = nullptr;
    DWORD length = GetFullPathNameW(c.input.c_str(), MAX_PATH, buffer, &filePart);
    EXPECT_EQ(std::u16string(buffer, length), c.expected) << Narrow(c.input);
    // A path that ends in a separator has no last name, so the pointer stays null. For "/x/z" it
    // points at "z" inside the buffer.
    if (c.expected.back() == u'/') {
      EXPECT_EQ(filePart, nullptr) << Narrow(c.input);
    } else {
      ASSERT_NE(filePart, nullptr) << Narrow(c.input);
      EXPECT_EQ(std::u16string(filePart), c.expected.substr(c.expected.rfind(u'/') + 1)) << Narrow(c.input);
    }
  }
  // Asked for the size first, as callers do: the size with the terminator.
  DWORD needed = GetFullPathNameW(u"a", 0, nullptr, nullptr);
  // The folder, then "/a" and the terminator: two units and one more.
  EXPECT_EQ(needed, here.size() + 3);
  WCHAR small[4];
  // A buffer that is too small gives the same number as the size query, so a caller can compare
  // the result with its buffer size.
  EXPECT_EQ(GetFullPathNameW(u"a", 4, small, nullptr), needed);
  EXPECT_EQ(GetFullPathNameW(u"", MAX_PATH, small, nullptr), 0u);
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_NAME));
}

TEST_F(CurrentFolderTest, CurrentFolderRoundTrip) {
  std::string folder = MakeTestFolder("current");
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(folder).c_str()));
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  // The left side counts UTF-16 units and the right side bytes, which agree only as long as the
  // test folder's path is plain ASCII.
  EXPECT_EQ(needed, folder.size() + 1);
  std::vector<WCHAR> buffer(needed);
  EXPECT_EQ(GetCurrentDirectoryW(needed, buffer.data()), folder.size());
  EXPECT_EQ(Narrow(buffer.data()), fs::canonical(folder).string());
  ASSERT_TRUE(SetCurrentDirectoryW(u".."));
  EXPECT_EQ(fs::current_path(), fs::canonical(folder).parent_path());
}

TEST(LongPath, GivesExistingPathsBack) {
  std::string folder = MakeTestFolder("long");
  std::u16string path = Wide(folder) + u"/";
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, MAX_PATH), path.size());
  EXPECT_EQ(std::u16string(buffer), path);
  // Too small a buffer gives the size with the terminator, one more than the length that a
  // successful call returns.
  EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, 2), path.size() + 1);
  // The same buffer serves as input and output, so the path must survive being written over
  // itself.
  std::vector<WCHAR> same(path.begin(), path.end());
  same.push_back(0);
  EXPECT_EQ(GetLongPathNameW(same.data(), same.data(), static_cast<DWORD>(same.size())), path.size());
  EXPECT_EQ(GetLongPathNameW((Wide(folder) + u"/missing").c_str(), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), Error(ERROR_FILE_NOT_FOUND));
}

// Standard handles and inheritance ---------------------------------------------------------------

TEST(StandardHandles, SameHandleUntilClosedAndTheDescriptorStays) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_NE(error, nullptr);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), error);
  EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), error);
  // Writers move to the end first; on a pipe or terminal that must not fail.
  LARGE_INTEGER zero{};
  EXPECT_TRUE(SetFilePointerEx(error, zero, nullptr, FILE_END));
  DWORD written = 1;
  // A write of no bytes must succeed and set the count to 0, which is why the count starts at 1.
  EXPECT_TRUE(WriteFile(error, "", 0, &written, nullptr));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(CloseHandle(error));
  EXPECT_NE(fcntl(2, F_GETFD), -1) << "closing the handle keeps descriptor 2 for the rest of the process";
  // Asking again after the close gives a working handle with a new value, so a stale copy of the
  // old one cannot pass for it.
  HANDLE again = GetStdHandle(STD_ERROR_HANDLE);
  EXPECT_NE(again, error);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_HANDLE));
}

TEST(StandardHandles, OnlyATerminalIsAConsole) {
  // Opens the controlling side of a new terminal pair, so the test needs no real terminal.
  // O_NOCTTY keeps it from becoming the terminal of this process, and the next two calls must
  // succeed before the other side can be opened by its name.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string folder = zorbel::test::MakeTestFolder("console");
  zorbel::test::WriteTextFile(folder + "/file", "x");
  // The mode depends on the access: a terminal opened for reading has the input flags and one
  // opened for writing the output flags.
  struct Case {
    std::string path;
    DWORD access;
    bool console;
    DWORD mode;
  } cases[] = {
      {ptsname(terminal), GENERIC_READ, true, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT},
      {ptsname(terminal), GENERIC_WRITE, true, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT},
      {"/dev/null", GENERIC_READ, false, 0},  // a character device, but no console
      {folder + "/file", GENERIC_READ, false, 0},
  };
  for (const Case& c : cases) {
    HANDLE handle = CreateFileW(Wide(c.path).c_str(), c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.path;
    // A marker that must still be there when the handle is not a console, as a refused call may
    // not write the mode.
    DWORD mode = 0x55;
    SetLastError(0);
    EXPECT_EQ(GetConsoleMode(handle, &mode), c.console ? TRUE : FALSE) << c.path;
    EXPECT_EQ(mode, c.console ? c.mode : 0x55u) << c.path;
    if (!c.console) {
      EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_HANDLE));
    }
    CloseHandle(handle);
  }
  close(terminal);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // Keeps the real standard input so that it can be put back at the end, after descriptor 0 has
  // been replaced by the pipe.
  int saved = dup(0);
  ASSERT_EQ(dup2(ends[0], 0), 0);
  CloseHandle(GetStdHandle(STD_INPUT_HANDLE));  // the next handle sees the pipe
  DWORD mode = 0;
  EXPECT_FALSE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) << "piped input is not typed input";
  EXPECT_FALSE(GetConsoleMode(nullptr, &mode));
  EXPECT_FALSE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), nullptr));
  EXPECT_EQ(GetLastError(), Error(ERROR_INVALID_PARAMETER));
  // Retired once more before descriptor 0 is restored, so that later tests do not get the handle
  // made for the pipe.
  CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
  dup2(saved, 0);
  close(saved);
  close(ends[0]);
  close(ends[1]);
}

TEST(StandardHandles, WritingToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
  int saved = dup(1);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));  // the next handle sees the pipe
  ASSERT_EQ(dup2(ends[1], 1), 1);
  // With the reading end gone no reader is left. The writing end lives on as descriptor 1, so its
  // first copy can be closed too.
  close(ends[0]);
  close(ends[1]);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 7;
  // The results are only stored here and checked after descriptor 1 is restored, because a failure
  // message printed now could go into the broken pipe.
  BOOL result = WriteFile(output, "lost", 4, &written, nullptr);
  DWORD error = GetLastError();
  sigset_t pending;
  // Read right after the write, to catch a SIGPIPE that was blocked for the call but never taken
  // off the queue.
  sigpending(&pending);
  CloseHandle(output);
  dup2(saved, 1);
  close(saved);
  EXPECT_FALSE(result);
  EXPECT_EQ(error, Error(ERROR_NO_DATA));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no signal is left pending";
}

// The descriptors a started program holds, one "ls -l" line each.
std::string DescriptorsOfAChild() {
  int pipeEnds[2];
  EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made at descriptor 1 has no close-on-exec mark, so the child keeps it as standard
  // output while both original pipe ends close when the shell starts.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  const char* argv[] = {"/bin/sh", "-c", "ls -l /proc/self/fd/", nullptr};
  pid_t child = 0;
  int status = posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Must happen before the reading loop: as long as this process holds the writing end, the loop
  // never sees the end of the output.
  close(pipeEnds[1]);
  EXPECT_EQ(status, 0);
  std::string output;
  char chunk[4096];
  ssize_t count;
  while ((count = read(pipeEnds[0], chunk, sizeof(chunk))) > 0) output.append(chunk, static_cast<size_t>(count));
  close(pipeEnds[0]);
  int exitStatus = 0;
  // Waits after the output has been read, since a child blocked on a full pipe would never exit.
  waitpid(child, &exitStatus, 0);
  return output;
}

TEST(Inheritance, AStartedProcessInheritsNoDescriptorOfTheLayer) {
  std::string folder = MakeTestFolder("inherit");
  WriteTextFile(folder + "/file", "x");
  fs::create_symlink(folder + "/file", folder + "/link");
  // One handle for each way of opening: reading, creating, appending, a folder and a link, with a
  // running search added below, since any of them could miss the close-on-exec mark.
  std::vector<HANDLE> handles = {
      Open(folder + "/file", GENERIC_READ, OPEN_EXISTING),
      Open(folder + "/new", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS),
      Open(folder + "/appended", FILE_APPEND_DATA, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH),
      Open(folder, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS),
      Open(folder + "/link", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT),
  };
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((Wide(folder) + u"/*").c_str(), &data);
  for (HANDLE handle : handles) ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);

  // The child has to run while all the handles are open; after the closes below there would be
  // nothing to inherit.
  std::string descriptors = DescriptorsOfAChild();
  // An empty listing would pass the next check without proving anything, so the child's own
  // standard output must appear first.
  EXPECT_NE(descriptors.find(" 1 -> "), std::string::npos) << "the child listed its descriptors:\n" << descriptors;
  // The long listing shows the path behind each descriptor, so an inherited file would bring the
  // test folder's name into the text.
  EXPECT_EQ(descriptors.find(folder), std::string::npos) << "inherited:\n" << descriptors;

  for (HANDLE handle : handles) CloseHandle(handle);
  FindClose(find);
}

}  // namespace
