/*
 * Checks the bounded copies, the length function and the string duplicate, the copies by tables
 * that give buffer size, input, result code and remaining text. Each table case copies into a
 * Guarded buffer filled with '#', which shows whether the buffer was written at all and whether a
 * write went past the stated size. Throughout, 0 stands for a complete copy, -2 for a shortened
 * one and -1 for a refused argument.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Utility/CStrings.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/StringFactories.h"

namespace {

using namespace quaxo::utility;

// A buffer of `size` bytes followed by guard bytes that no copy may touch.
struct Guarded {
  // The size must stay below 32 to leave guard bytes. The fill contains no zero byte, so Text may
  // be called only after a copy has ended the string.
  explicit Guarded(size_t size) : size(size) { std::memset(bytes, '#', sizeof bytes); }
  char* Buffer() { return bytes; }
  std::string Text() const { return std::string(bytes); }
  // Begins at size, so with a size of 0 the whole array must be untouched.
  bool GuardIntact() const {
    for (size_t i = size; i < sizeof bytes; ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
  size_t size;
  char bytes[32];
};

TEST(CStrings, BoundedCopy) {
  struct Case {
    size_t size;
    const char* source;
    int result;
    const char* text;  // null: the buffer is not written at all
  };
  // The size includes the ending zero: "abc" fits into 4, while 3 keeps "ab" and 1 keeps only the
  // zero. A null source still empties a buffer that has room.
  const Case cases[] = {
      {4, "abc", 0, "abc"}, {3, "abc", -2, "ab"},    {1, "abc", -2, ""},        {8, "", 0, ""},
      {4, nullptr, -1, ""}, {0, "abc", -1, nullptr}, {0, nullptr, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + (c.source ? c.source : "(null)"));
    Guarded buffer(c.size);
    EXPECT_EQ(BoundedCopy(buffer.Buffer(), c.size, c.source), c.result);
    if (c.text != nullptr) {
      EXPECT_EQ(buffer.Text(), c.text);
    } else {
      EXPECT_EQ(buffer.bytes[0], '#');
    }
    EXPECT_TRUE(buffer.GuardIntact());
  }
  EXPECT_EQ(BoundedCopy(nullptr, 4, "abc"), -1);
}

TEST(CStrings, BoundedCopyN) {
  struct Case {
    size_t size;
    const char* source;
    size_t count;
    int result;
    const char* text;
  };
  // Only the characters asked for count as needed: 3 of "abcdef" fit into 8, but into 3 only "ab"
  // goes, with -2. A count beyond the source stops at its end, so 10 into 7 is complete with six
  // characters and the zero.
  const Case cases[] = {
      {8, "abcdef", 3, 0, "abc"},   {3, "abcdef", 3, -2, "ab"},     {8, "ab", 5, 0, "ab"},   {8, "abcdef", 0, 0, ""},
      {4, "abcdef", 10, -2, "abc"}, {7, "abcdef", 10, 0, "abcdef"}, {4, nullptr, 3, -1, ""}, {0, "abc", 3, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.count));
    Guarded buffer(c.size);
    EXPECT_EQ(BoundedCopyCount(buffer.Buffer(), c.size, c.source, c.count), c.result);
    if (c.text != nullptr) {
      EXPECT_EQ(buffer.Text(), c.text);
    } else {
      EXPECT_EQ(buffer.bytes[0], '#');
    }
    EXPECT_TRUE(buffer.GuardIntact());
  }
  // A null buffer is accepted only when size and count are both 0, as there is nothing to do then.
  EXPECT_EQ(BoundedCopyCount(nullptr, 0, "abc", 0), 0);
  EXPECT_EQ(BoundedCopyCount(nullptr, 0, "abc", 2), -1);
  EXPECT_EQ(BoundedCopyCount(nullptr, 4, "abc", 0), -1);
}

TEST(CStrings, LengthsAndDuplicates) {
  EXPECT_EQ(BoundedStrlen(nullptr), 0);
  EXPECT_EQ(BoundedStrlen(""), 0);
  EXPECT_EQ(BoundedStrlen("abc"), 3);
  kadrel::base::AutoReleasePoolScope pool;
  // The two accented letters take two bytes each, so this checks that UTF-8 passes through
  // unchanged. The caller owns the copy and frees it with delete[].
  char* copy = DuplicateCString(kadrel::data::StringFromUTF8("gr\xC3\xBC\xC3\x9F"));
  EXPECT_STREQ(copy, "gr\xC3\xBC\xC3\x9F");
  delete[] copy;
  // Null gives an allocated empty string, not null, so it has to be freed as well.
  char* empty = DuplicateCString(nullptr);
  EXPECT_STREQ(empty, "");
  delete[] empty;
}

}  // namespace
