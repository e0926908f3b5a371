/*
 * Pins the behaviour of the string classes: hash values, equality across literal, heap and mutable
 * strings, range errors, encoding to C strings, the UTF-16 builder and the literal cache. The
 * tests open an AutoReleasePoolScope before they make strings, because factory results are used
 * without being released; references the caller owns go into a ZKRef. Most expected failures use a
 * try block with ADD_FAILURE after the call, so a missing exception fails and the message can be
 * compared too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/UTF16String.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/util/ASCII.h"
#include "kadrel/util/UTF16.h"
#include "kadrel/util/UTF8.h"

namespace {

using kadrel::IZKType;
using kadrel::ZKRef;
using kadrel::base::AutoReleasePoolScope;
using kadrel::data::IZKString;
using kadrel::data::MutableString;
using kadrel::data::StringFromUTF8;

// Copies the bytes into a std::string, so that EXPECT_EQ compares text and not pointers.
std::string Utf8(const IZKString* string) { return string->UTF8String(); }

std::string MessageOf(const kadrel::base::ZKException& error) { return error.Message()->UTF8String(); }

// Starts at size 0 and lets AppendBytes decode the text as UTF-8. Callers do not release the
// result, so a pool must be open around the call.
MutableString* Mutable(const char* text) {
  MutableString* string = MutableString::New(0);
  string->AppendBytes(text, static_cast<int32_t>(std::strlen(text)), kadrel::util::UTF8::Instance());
  return string;
}

TEST(String, HashFollowsTheFixedRule) {
  AutoReleasePoolScope pool;
  // Exact numbers are pinned, so a changed hash rule fails here even if equal strings still hash
  // alike.
  EXPECT_EQ(StringFromUTF8("")->Hash(), 0u);
  EXPECT_EQ(StringFromUTF8("a")->Hash(), 1062u);
  // Longer than 16 units: only the first and last 8 count.
  EXPECT_EQ(StringFromUTF8("abcdefgh-one-ijklmnop")->Hash(), StringFromUTF8("abcdefgh-two-ijklmnop")->Hash());
  // The text has 21 units, so the five in the middle are skipped above; here the last unit
  // differs, which lies in the counted tail.
  EXPECT_NE(StringFromUTF8("abcdefgh-one-ijklmnop")->Hash(), StringFromUTF8("abcdefgh-one-ijklmnoq")->Hash());
}

TEST(String, SameTextIsEqualAndHashesAlikeInEveryClass) {
  AutoReleasePoolScope pool;
  for (const char* text : {"abc", "", "a longer text than sixteen units"}) {
    // The cache keeps the pointer it is given, so the text has to outlive the loop; string
    // constants do.
    const IZKString* literal = kadrel::impl::ZKLiteralCache::Add(text, static_cast<int32_t>(std::strlen(text)));
    const IZKString* heap = StringFromUTF8(text);
    const IZKString* mutableString = Mutable(text);
    const IZKString* strings[] = {literal, heap, mutableString};
    for (const IZKString* a : strings) {
      // Trying all nine ordered pairs checks Equals in both directions between the classes, and
      // each string against itself.
      for (const IZKString* b : strings) {
        EXPECT_TRUE(a->Equals(b)) << text;
        EXPECT_EQ(a->Hash(), b->Hash()) << text;
      }
    }
  }
  EXPECT_FALSE(StringFromUTF8("abc")->Equals(StringFromUTF8("abd")));
  // A mere prefix must differ by its length. The next two cases differ in one unit, with the
  // literal once as argument and once as receiver.
  EXPECT_FALSE(StringFromUTF8("abc")->Equals(KADREL_LITERAL("ab")));
  EXPECT_FALSE(StringFromUTF8("abc")->Equals(KADREL_LITERAL("abd")));
  EXPECT_FALSE(KADREL_LITERAL("abd")->Equals(StringFromUTF8("abc")));
  EXPECT_FALSE(StringFromUTF8("1")->Equals(nullptr));
}

TEST(String, HeapStringKeepsItsUnitsBehindATwentyByteHeader) {
  AutoReleasePoolScope pool;
  IZKString* string = StringFromUTF8("units");
  // The units lie inside the object's own allocation, so the distance from the object's address is
  // the header size.
  auto offset = reinterpret_cast<const char*>(string->DirectChars()) - reinterpret_cast<const char*>(string);
  EXPECT_EQ(offset, 20);
  EXPECT_EQ(string->WideCString()[5], 0);
  ZKRef<IZKString> clone(string->Clone());
  EXPECT_EQ(clone.Get(), string) << "an immutable string clones itself";
}

TEST(String, RangeErrorsNameTheOffendingIndex) {
  AutoReleasePoolScope pool;
  IZKString* string = StringFromUTF8("hello");
  char16_t units[16];
  struct Case {
    kadrel::data::ZKRange range;
    const char* message;
  };
  // A range is a start and a length. {3, 3} ends at 6, past the length 5, so its end is named; {6,
  // 0} and {-1, 2} already start outside, so their start is named.
  const Case cases[] = {{{3, 3}, "Index out of bounds 6  [0:5]"},
                        {{6, 0}, "Index out of bounds 6  [0:5]"},
                        {{-1, 2}, "Index out of bounds -1  [0:5]"}};
  for (const Case& c : cases) {
    try {
      string->GetChars(units, c.range);
      ADD_FAILURE() << c.message;
    } catch (const kadrel::base::ZKOutOfRange& error) {
      EXPECT_EQ(MessageOf(error), c.message);
    }
  }
  try {
    // The message prints the length as upper bound, yet index 5 is refused: for a single character
    // the bound is exclusive.
    string->CharAt(5);
    ADD_FAILURE();
  } catch (const kadrel::base::ZKOutOfRange& error) {
    EXPECT_EQ(MessageOf(error), "Index out of bounds 5  [0:5]");
  }
  // An empty range exactly at the end is valid; an exception here would fail the test.
  string->GetChars(units, {5, 0});
}

TEST(String, GetCStringCutsAndTerminates) {
  AutoReleasePoolScope pool;
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold three characters and the terminator. The cut is reported by returning false,
  // but the buffer is still a proper C string.
  EXPECT_FALSE(StringFromUTF8("abcde")->GetCString(buffer, sizeof(buffer), kadrel::util::ASCII::Instance()));
  EXPECT_STREQ(buffer, "abc");
  char roomy[16];
  EXPECT_TRUE(KADREL_LITERAL("abcde")->GetCString(roomy, sizeof(roomy), kadrel::util::UTF8::Instance()));
  EXPECT_STREQ(roomy, "abcde");
}

TEST(String, CStringEncodesOrRefuses) {
  AutoReleasePoolScope pool;
  IZKString* text = StringFromUTF8("caf\xc3\xa9");
  EXPECT_STREQ(text->CString(kadrel::util::UTF8::Instance()), "caf\xc3\xa9");
  const char* wide = text->CString(kadrel::util::UTF16_Flipped::Instance());
  // The high byte comes first: 00 63, 00 61, 00 66, 00 e9, then a two-byte terminator, 10 bytes in
  // all. The zeros rule out a strcmp-style comparison.
  EXPECT_EQ(std::memcmp(wide, "\0c\0a\0f\0\xe9\0\0", 10), 0);
  try {
    text->CString(kadrel::util::ASCII::Instance());
    ADD_FAILURE();
  } catch (const kadrel::base::ZKException& error) {
    EXPECT_EQ(MessageOf(error), "IZKString::CString failed");
  }
  // A literal hands out its own bytes for ASCII-compatible encodings.
  IZKString* literal = KADREL_LITERAL("plain");
  // Compares addresses, not contents: both calls must return the same pointer.
  EXPECT_EQ(literal->UTF8String(), literal->CString(kadrel::util::ASCII::Instance()));
}

TEST(String, BuilderMovesToOneHeapBlockThatBecomesTheString) {
  AutoReleasePoolScope pool;
  kadrel::impl::UTF16BuilderT<255> builder;
  std::u16string units(300, u'x');
  // 300 units exceed the builder's template size of 255, which forces the move to the heap.
  builder.AppendChars(units.data(), 300);
  EXPECT_TRUE(builder.OnHeap());
  EXPECT_EQ(builder.Capacity(), 501);
  // CreateString hands over the heap block instead of copying it, so the builder is empty
  // afterwards and no longer owns the block.
  ZKRef<IZKString> string(builder.CreateString());
  EXPECT_EQ(string->Length(), 300);
  EXPECT_NE(dynamic_cast<kadrel::data::UTF16String*>(string.Get()), nullptr);
  EXPECT_EQ(builder.Length(), 0);
  EXPECT_FALSE(builder.OnHeap()) << "the block itself became the string";
  EXPECT_TRUE(string->Equals(kadrel::data::StringFromChars(units.data(), 300)));
}

TEST(String, BuilderRefusesUndecodableBytes) {
  AutoReleasePoolScope pool;
  try {
    // The last two bytes begin a three-byte UTF-8 sequence whose third byte is absent.
    StringFromUTF8("ok\xe2\x82");
    ADD_FAILURE();
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    EXPECT_EQ(MessageOf(error), "decode failed");
  }
}

TEST(String, LiteralsAreInternedOnceAndImmortal) {
  static const char first[] = "kadrel-test-literal";
  static const char second[] = "kadrel-test-literal";
  // The two arrays must have different addresses, or the test would not show that the cache
  // matches by content.
  ASSERT_NE(static_cast<const void*>(first), static_cast<const void*>(second));
  IZKString* a = kadrel::impl::ZKLiteralCache::Add(first, sizeof(first) - 1);
  IZKString* b = kadrel::impl::ZKLiteralCache::Add(second, sizeof(second) - 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->UTF8String(), first) << "the first caller's text is kept";
  // Immortal objects report this fixed count.
  EXPECT_EQ(IZKType::RetainCount(a), 666);
  EXPECT_EQ(kadrel::data::EmptyString()->Length(), 0);
}

TEST(MutableString, EditsInPlace) {
  AutoReleasePoolScope pool;
  MutableString* text = Mutable("world");
  text->InsertWideCString(0, u"hello ");
  EXPECT_EQ(Utf8(text), "hello world");
  // The replacement is two units longer than the range, so the tail has to move.
  text->Replace({0, 5}, KADREL_LITERAL("goodbye"));
  EXPECT_EQ(Utf8(text), "goodbye world");
  text->Delete({7, 6});
  EXPECT_EQ(Utf8(text), "goodbye");
  // Source and target share one buffer: "good" is read from units 0 to 3 and inserted at 4, giving
  // "good" + "good" + "bye".
  text->InsertRange(4, text, {0, 4});  // from itself
  EXPECT_EQ(Utf8(text), "goodgoodbye");
  text->InsertString(11, KADREL_LITERAL("!"));
  EXPECT_EQ(Utf8(text), "goodgoodbye!");
  MutableString* spaced = Mutable(" \t padded \n ");
  spaced->Trim();
  EXPECT_EQ(Utf8(spaced), "padded");
  kadrel::data::IZKString* taken = nullptr;
  // Hands the content to a new owner through the out parameter. The mutable string stays usable,
  // empty and still terminated.
  text->TakeImmutable(&taken);
  ZKRef<IZKString> owned(taken);
  EXPECT_EQ(Utf8(owned.Get()), "goodgoodbye!");
  EXPECT_EQ(text->Length(), 0);
  EXPECT_EQ(text->WideCString()[0], 0);
}

TEST(MutableString, InsertBeyondTheEndNamesLengthPlusOne) {
  AutoReleasePoolScope pool;
  MutableString* text = Mutable("abc");
  try {
    // Inserting is allowed at 0 to length, so with length 3 the first bad index is 4, and the
    // exclusive bound in the message is length + 1.
    text->InsertChars(4, u"x", 1);
    ADD_FAILURE();
  } catch (const kadrel::base::ZKOutOfRange& error) {
    EXPECT_EQ(MessageOf(error), "Index out of bounds 4  [0:4]");
  }
  try {
    MutableString::New(-1);
    ADD_FAILURE();
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    EXPECT_EQ(MessageOf(error), "size < 0");
  }
}

TEST(MutableString, CloneIsAnIndependentImmutableCopy) {
  AutoReleasePoolScope pool;
  MutableString* text = Mutable("abc");
  ZKRef<IZKString> copy(text->Clone());
  // Clearing the source shows that the clone does not share its buffer.
  text->Clear();
  EXPECT_EQ(Utf8(copy.Get()), "abc");
  EXPECT_NE(dynamic_cast<kadrel::data::UTF16String*>(copy.Get()), nullptr);
}

TEST(StringFactories, UTF8TextIsReadWhereverItsFirstOtherByteIs) {
  // ASCII texts up to 40 bytes, each also with a two-byte character, and with a stray
  // continuation byte (read as the unit of its value), at every position.
  const struct {
    const char* bytes;
    char16_t unit;
  } others[] = {{"\xc3\xa9", u'\u00e9'}, {"\x80", u'\u0080'}};
  for (const auto& other : others) {
    for (size_t length = 0; length <= 40; ++length) {
      std::string ascii;
      for (size_t i = 0; i < length; ++i) ascii += static_cast<char>('!' + i % 90);
      // Position length appends the extra bytes at the end; length + 1 inserts nothing and so
      // covers the plain ASCII text.
      for (size_t position = 0; position <= length + 1; ++position) {
        // A pool per round releases that round's strings instead of piling up thousands until the
        // test ends.
        AutoReleasePoolScope pool;
        std::u16string expected(ascii.begin(), ascii.end());
        std::string bytes = ascii;
        if (position <= length) {
          bytes.insert(position, other.bytes);
          expected.insert(position, 1, other.unit);
        }
        const IZKString* string = kadrel::data::StringFromUTF8Bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
        std::u16string units(static_cast<size_t>(string->Length()), u'\0');
        string->GetChars(units.data(), {0, string->Length()});
        ASSERT_EQ(units, expected) << "length " << length << ", position " << position;
      }
    }
  }
  // A text whose only other byte is its last, the start of a cut-off character, is refused.
  for (size_t length = 0; length <= 40; ++length) {
    AutoReleasePoolScope pool;
    const std::string bytes = std::string(length, 'a') + "\xc3";
    EXPECT_THROW(kadrel::data::StringFromUTF8Bytes(bytes.data(), static_cast<int32_t>(bytes.size())),
                 kadrel::base::ZKIllegalArgument)
        << "length " << length;
  }
}

TEST(StringFactories, FormatsIntoStrings) {
  AutoReleasePoolScope pool;
  // The argument for %@ is cast to the base type explicitly, since a C variadic call would not
  // convert the pointer.
  EXPECT_EQ(Utf8(kadrel::data::StringWithFormat("%d-%@", 5, static_cast<IZKType*>(KADREL_LITERAL("x")))), "5-x");
  kadrel::data::IZKString* owned = nullptr;
  kadrel::data::FormatString(&owned, "%s", "y");
  ZKRef<IZKString> holder(owned);
  // The count is still 1 with the holder in place, so ZKRef adopts the reference without adding
  // one.
  EXPECT_EQ(IZKType::RetainCount(owned), 1);
  EXPECT_EQ(Utf8(kadrel::data::DescribeToString(owned)), "y");
}

}  // namespace
