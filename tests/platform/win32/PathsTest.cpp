/*
 * Checks the shell-style path functions of win32posix on POSIX paths, with '/' as the separator.
 * The first four tests are purely lexical: UTF-16 literals go through the functions and the paths
 * need not exist. The last test builds a folder of files and links and asks about each entry.
 * Functions that write either fill a buffer of MAX_PATH units or edit a string in place, so the
 * tables hand them a fresh buffer or copy for each row.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "TestText.h"
#include "win32posix/win32.h"

namespace {

using win32posix::test::Error;
using win32posix::test::Narrow;
using win32posix::test::Wide;
namespace fs = std::filesystem;
using zorbel::test::MakeTestFolder;
using zorbel::test::WriteTextFile;

TEST(ShellPaths, CanonicalizeFoldsDotsLexically) {
  struct Case {
    const char16_t* input;
    const char16_t* expected;
  };
  // In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays and gives "../b". Under a root it is dropped instead, as "/../a" shows.
  const Case cases[] = {
      {u"/a/b/c", u"/a/b/c"},
      {u"/a/./b", u"/a/b"},
      {u"/a/b/../c", u"/a/c"},
      {u"/a/../b/file.txt", u"/b/file.txt"},
      {u"/a/b/", u"/a/b/"},  // a trailing separator stays
      {u"/a/b/..", u"/a"},
      {u"/a/b/../", u"/a/"},
      {u"/a/b/.", u"/a/b"},
      {u"/a//b", u"/a/b"},
      {u"/..", u"/"},
      {u"/../a", u"/a"},  // nothing is above the root
      {u"/", u"/"},
      {u"a/b/../c", u"a/c"},
      {u"a/..", u"."},
      {u"../a", u"../a"},  // a relative path may lead above its start
      {u"a/../../b", u"../b"},
      {u"./a", u"a"},
      {u"", u""},
      {u"a\\..\\b", u"a\\..\\b"},                      // '\' is an ordinary character of a POSIX name
      {u"/a/.hidden/..b/...", u"/a/.hidden/..b/..."},  // names that only begin with dots
      {u"//a", u"/a"},
      {u"a/", u"a/"},
      {u"/a/b//", u"/a/b/"},
  };
  for (const Case& c : cases) {
    WCHAR buffer[MAX_PATH];
    // Stops the test on failure, since the buffer starts uninitialized and is read on the next
    // line.
    ASSERT_TRUE(PathCanonicalizeW(buffer, c.input)) << Narrow(c.input);
    EXPECT_EQ(std::u16string(buffer), c.expected) << Narrow(c.input);
  }
  WCHAR buffer[MAX_PATH];
  // '/' plus MAX_PATH letters is already one unit over the buffer, before the terminator.
  std::u16string tooLong = u"/" + std::u16string(MAX_PATH, u'a');
  EXPECT_FALSE(PathCanonicalizeW(buffer, tooLong.c_str()));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_FALSE(PathCanonicalizeW(buffer, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ShellPaths, CombineJoinsWithOneSeparatorAndCanonicalizes) {
  struct Case {
    const char16_t* directory;
    const char16_t* file;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"/a/", u"b/c", u"/a/b/c"},
      {u"/a", u"b/c", u"/a/b/c"},
      {u"/a/b", u"../c", u"/a/c"},
      {u"/a", u"/etc/x", u"/etc/x"},  // an absolute file stands alone
      {u"/a/", u"", u"/a/"},
      {u"", u"b", u"b"},
      {nullptr, u"b/./c", u"b/c"},
      {u"/a", nullptr, u"/a"},
      {u"a", u"b", u"a/b"},
      {u"/a//", u"b", u"/a/b"},
      {u"/a", u".b/..c", u"/a/.b/..c"},
      {u"/a", u"b/.", u"/a/b"},
  };
  for (const Case& c : cases) {
    WCHAR buffer[MAX_PATH];
    LPWSTR result = PathCombineW(buffer, c.directory, c.file);
    ASSERT_EQ(result, buffer);
    EXPECT_EQ(std::u16string(buffer), c.expected)
        << Narrow(c.directory ? c.directory : u"(null)") << " + " << Narrow(c.file ? c.file : u"(null)");
  }
  // Starts non-empty, so the zero checked after the failing call must have been written by that
  // call.
  WCHAR buffer[MAX_PATH] = u"x";
  EXPECT_EQ(PathCombineW(buffer, nullptr, nullptr), nullptr);
  EXPECT_EQ(buffer[0], 0);
  // With MAX_PATH at 260, half is 131 units. Each part fits alone, but "/" + 131 + "/" + 131 makes
  // 264.
  std::u16string half(MAX_PATH / 2 + 1, u'a');
  EXPECT_EQ(PathCombineW(buffer, (u"/" + half).c_str(), half.c_str()), nullptr) << "the result does not fit";
  EXPECT_EQ(buffer[0], 0);
  // The destination may be the folder argument.
  WCHAR same[MAX_PATH] = u"/x/y";
  // Source and destination overlap here, so the folder must be read before the result overwrites
  // it.
  EXPECT_EQ(PathCombineW(same, same, u"../z"), same);
  EXPECT_EQ(std::u16string(same), u"/x/z");
}

TEST(ShellPaths, ComponentFunctions) {
  struct Case {
    const char16_t* path;
    const char16_t* fileName;      // PathFindFileNameW
    const char16_t* withoutSlash;  // PathRemoveBackslashW
    const char16_t* withoutFile;   // PathRemoveFileSpecW
    BOOL removedFile;
  };
  const Case cases[] = {
      {u"/a/b/c.txt", u"c.txt", u"/a/b/c.txt", u"/a/b", TRUE},
      {u"/a/b/", u"b/", u"/a/b", u"/a/b", TRUE},
      {u"/a", u"a", u"/a", u"/", TRUE},
      {u"/", u"/", u"/", u"/", FALSE},
      {u"a", u"a", u"a", u"", TRUE},
      {u"a/b", u"b", u"a/b", u"a", TRUE},
      {u"", u"", u"", u"", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    std::u16string text = c.path;
    EXPECT_EQ(std::u16string(PathFindFileNameW(text.c_str())), c.fileName);
    // The result points into the argument. A backward search for a separator must not run past the
    // first character, which "a" and "" would show.
    EXPECT_GE(PathFindFileNameW(text.c_str()), text.c_str());

    std::u16string slash = c.path;
    // Makes the terminator an element of its own, so the function may write over the text in
    // place. The result is then read through c_str(), which ends at the first zero, not at the old
    // size.
    slash.push_back(0);
    LPWSTR end = PathRemoveBackslashW(slash.data());
    EXPECT_EQ(std::u16string(slash.c_str()), c.withoutSlash);
    if (!slash.empty() && slash[0] != 0) {
      // For "/a/b/" the pointer is at the former separator, now zero. For "/a/b/c.txt" it is at
      // the final 't', with the zero behind it.
      EXPECT_TRUE(*end == 0 || end[1] == 0) << "points at the removed separator or the last character";
    }

    std::u16string file = c.path;
    file.push_back(0);
    EXPECT_EQ(PathRemoveFileSpecW(file.data()), c.removedFile);
    EXPECT_EQ(std::u16string(file.c_str()), c.withoutFile);
  }
  // The parent of a folder given with a trailing separator, as callers build it.
  WCHAR parent[MAX_PATH];
  // Canonicalizing keeps the trailing separator, so it has to be removed first.
  // PathRemoveFileSpecW on "/a/b/" takes off only that separator and would leave "/a/b" instead of
  // the parent.
  ASSERT_TRUE(PathCanonicalizeW(parent, u"/a/b/"));
  PathRemoveBackslashW(parent);
  PathRemoveFileSpecW(parent);
  EXPECT_EQ(std::u16string(parent), u"/a");
}

TEST(ShellPaths, AppendAndRelative) {
  WCHAR buffer[MAX_PATH] = u"/a/b";
  // Unlike PathCombineW, where an absolute second part replaces the folder, appending "/c" stays
  // below "/a/b".
  ASSERT_TRUE(PathAppendW(buffer, u"/c"));
  EXPECT_EQ(std::u16string(buffer), u"/a/b/c") << "a leading '/' of the added part is skipped";
  ASSERT_TRUE(PathAppendW(buffer, u"../d"));
  EXPECT_EQ(std::u16string(buffer), u"/a/b/d");
  EXPECT_FALSE(PathIsRelativeW(u"/a"));
  EXPECT_TRUE(PathIsRelativeW(u"a/b"));
  EXPECT_TRUE(PathIsRelativeW(u""));
}

TEST(ShellPaths, ExistenceFollowsLinks) {
  std::string folder = MakeTestFolder("exists");
  WriteTextFile(folder + "/file", "x");
  fs::create_directory(folder + "/sub");
  fs::create_symlink(folder + "/file", folder + "/file-link");
  fs::create_directory_symlink(folder + "/sub", folder + "/sub-link");
  fs::create_symlink(folder + "/nowhere", folder + "/dangling");
  struct Case {
    const char* name;
    BOOL exists;
    // Holds the exact number expected: a folder is reported as FILE_ATTRIBUTE_DIRECTORY, not as
    // TRUE, and EXPECT_EQ would tell the two apart.
    BOOL isDirectory;
  };
  const Case cases[] = {
      {"/file", TRUE, FALSE},
      {"/sub", TRUE, static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY)},
      {"/sub/", TRUE, static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY)},
      {"/file-link", TRUE, FALSE},
      {"/sub-link", TRUE, static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY)},
      {"/dangling", FALSE, FALSE},  // a link to nothing does not exist
      {"/missing", FALSE, FALSE},
      {"/file/below", FALSE, FALSE},
  };
  for (const Case& c : cases) {
    std::u16string path = Wide(folder + c.name);
    EXPECT_EQ(PathFileExistsW(path.c_str()), c.exists) << c.name;
    EXPECT_EQ(PathIsDirectoryW(path.c_str()), c.isDirectory) << c.name;
  }
  EXPECT_FALSE(PathFileExistsW(nullptr));
  EXPECT_FALSE(PathFileExistsW(u""));
}

}  // namespace
