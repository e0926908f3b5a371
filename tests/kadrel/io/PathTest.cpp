/*
 * Runs the path functions over tables of inputs and compares the results as UTF-8 text. The tables
 * cover joining two parts, turning separators round, cutting off the last component, taking the
 * last name and making a path absolute. Each test opens an AutoReleasePoolScope before it makes
 * its first string and releases nothing by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/io/Path.h"
#include "kadrel/system/WinEnvironment.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using kadrel::data::IZKString;

const IZKString* S(const std::string& text) { return kadrel::data::StringFromUTF8(text.c_str()); }
std::string U(const IZKString* string) { return string->UTF8String(); }

// Tests of one-argument functions leave b as nullptr. It must not reach S there, because building
// a std::string from a null pointer is undefined.
struct Case {
  const char* a;
  const char* b;
  const char* expected;
};

TEST(Path, CombinePath) {
  AutoReleasePoolScope pool;
  const Case cases[] = {
      {"/a/", "b/c", "/a/b/c"}, {"/a", "b", "/a/b"}, {"/a/b", "../c", "/a/c"},  // folded
      {"/", "..", "/"},                                                         // '..' at the root
      {"/a", "/b", "/b"},                                                       // an absolute second part wins
      {"\\a\\", "b", "/a/b"},    // foreign separators around a path are the platform's
      {"/a", "b\\c", "/a/b/c"},  // and so is a '\' inside a name of the result
      {"/a/", "", "/a/"},       {"", "b", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(kadrel::io::CombinePath(S(c.a), S(c.b))), c.expected) << c.a << " + " << c.b;
  // A null part is an error on either side, unlike an empty one, which the table above accepts.
  EXPECT_THROW(kadrel::io::CombinePath(nullptr, S("b")), kadrel::base::ZKNullPtr);
  EXPECT_THROW(kadrel::io::CombinePath(S("a"), nullptr), kadrel::base::ZKNullPtr);
}

TEST(Path, CombinePathRefusesAResultLongerThanItsBuffer) {
  AutoReleasePoolScope pool;
  // One long name with no '..' in it, so folding cannot shorten the result.
  std::string longName(5000, 'x');
  try {
    kadrel::io::CombinePath(S("/a"), S(longName));
    FAIL() << "no exception";
  } catch (const kadrel::base::ZKException& exception) {
    // rfind with position 0 can match at the start only, so 0u means "begins with". The failure
    // text is cut to 40 characters to keep the long name out of the log.
    EXPECT_EQ(U(exception.Message()).rfind("PathCombine('/a, ", 0), 0u) << U(exception.Message()).substr(0, 40);
  }
}

TEST(Path, ToBackslashes) {
  AutoReleasePoolScope pool;
  // A backslash at the start or end makes the whole string convert, inner ones included; "a\b" has
  // only an inner one and stays. Whatever the name says, the converted text has '/'.
  const Case cases[] = {
      {"\\a\\b", nullptr, "/a/b"}, {"a\\b\\", nullptr, "a/b/"}, {"a\\b", nullptr, "a\\b"},
      {"/a/b", nullptr, "/a/b"},   {"", nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(U(kadrel::io::ToBackslashes(S(c.a))), c.expected) << c.a;
  const IZKString* unchanged = S("a\\b");
  // Compares pointers: the very same object comes back, not an equal copy.
  EXPECT_EQ(kadrel::io::ToBackslashes(unchanged), unchanged) << "returned as it is";
}

TEST(Path, ParentDirectory) {
  AutoReleasePoolScope pool;
  // Folding has to come before cutting: "/a/../b/file.txt" becomes "/b/file.txt" and then "/b",
  // where cutting alone would leave "/a/../b".
  const Case cases[] = {
      {"/a/b/", nullptr, "/a"},             // a trailing separator is not a component
      {"/a/../b/file.txt", nullptr, "/b"},  // canonical first
      {"/a/b", nullptr, "/a"},
      {"/a", nullptr, "/"},
      {"/", nullptr, "/"},
      {"/..", nullptr, "/"},        // '..' at the root stays at the root
      {"a\\b\\c", nullptr, "a/b"},  // '\' is turned into the separator
      {"", nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(U(kadrel::io::ParentDirectory(S(c.a))), c.expected) << c.a;
  EXPECT_THROW(kadrel::io::ParentDirectory(nullptr), kadrel::base::ZKNullPtr);
}

TEST(Path, FileName) {
  AutoReleasePoolScope pool;
  // A final separator of either kind is dropped, but an inner backslash stays part of the name, so
  // "/a/b\c" gives "b\c".
  const Case cases[] = {
      {"/a/b/", nullptr, "b"},  {"/a/b.txt", nullptr, "b.txt"}, {"b", nullptr, "b"},
      {"/a/b\\", nullptr, "b"}, {"/a/b\\c", nullptr, "b\\c"},   {"", nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(U(kadrel::io::FileName(S(c.a))), c.expected) << c.a;
  EXPECT_THROW(kadrel::io::FileName(nullptr), kadrel::base::ZKNullPtr);
}

TEST(Path, FullPathIsAbsoluteAndFolded) {
  AutoReleasePoolScope pool;
  // Read at run time, so the expected text fits whatever folder the tests start in. Only the
  // relative path is put behind it; the absolute one is just folded.
  std::string current = U(kadrel::system::WinEnvironment::Instance()->CurrentDirectory());
  EXPECT_EQ(U(kadrel::io::FullPath(S("x/../y"))), current + "/y");
  EXPECT_EQ(U(kadrel::io::FullPath(S("/a/./b/../c"))), "/a/c");
}

}  // namespace
