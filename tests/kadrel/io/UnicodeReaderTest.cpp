#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/io/IZKChannel.h"
#include "kadrel/io/UnicodeReader.h"

namespace {

using kadrel::ZKRef;
using kadrel::base::AutoReleasePoolScope;
using kadrel::io::UnicodeReader;

// A channel over bytes in memory that gives at most `chunk` bytes per read, so that the
// reader's buffer is refilled at awkward places.
class MemoryChannel final : public kadrel::io::IZKChannel {
 public:
  MemoryChannel(std::string bytes, int32_t chunk) : m_bytes(std::move(bytes)), m_chunk(chunk) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (m_closed) kadrel::base::ThrowIllegalState("closed");
    size_t n = std::min({static_cast<size_t>(count), static_cast<size_t>(m_chunk), m_bytes.size() - m_position});
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  void Flush() override {}
  void Close() override { m_closed = true; }
  HANDLE Handle() const override { return nullptr; }

 private:
  std::string m_bytes;
  int32_t m_chunk;
  size_t m_position = 0;
  bool m_closed = false;
};

UnicodeReader* Reader(const std::string& bytes, int32_t kind = 0, int32_t chunk = 4096) {
  ZKRef<MemoryChannel> channel(new MemoryChannel(bytes, chunk));
  return UnicodeReader::New(channel.Get(), kind);
}

std::u16string ReadAll(UnicodeReader* reader) {
  std::u16string text;
  for (int32_t unit = reader->ReadChar(); unit != -1; unit = reader->ReadChar())
    text.push_back(static_cast<char16_t>(unit));
  return text;
}

// Every line, then "#" for the false that ends them.
std::vector<std::u16string> ReadLines(UnicodeReader* reader) {
  std::vector<std::u16string> lines;
  auto* line = kadrel::data::MutableString::New(0);
  while (reader->ReadLine(line)) lines.emplace_back(line->WideCString(), static_cast<size_t>(line->Length()));
  EXPECT_EQ(line->Length(), 0);
  return lines;
}

TEST(UnicodeReader, ByteOrderMarks) {
  AutoReleasePoolScope pool;
  struct Case {
    std::string bytes;
    int32_t kind;
    std::u16string text;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "ab",
       2, u"ab"},  // UTF-8 mark wins over the kind
      {std::string("\xFF\xFE"
                   "a\0b\0",
                   6),
       0, u"ab"},  // UTF-16LE mark
      {std::string("\xFF\x00"
                   "a\0",
                   4),
       0, u"a"},                                     // FF 00 counts as a mark
      {std::string("a\0b\0", 4), 0, u"ab"},          // second byte 0: UTF-16LE
      {std::string("\xFE\xFF\0a\0b", 6), 0, u"ab"},  // UTF-16BE mark
      {std::string("\0a\0b", 4), 0, u"ab"},          // first byte 0: UTF-16BE
      {"abc", 2, u"\x6162"},                         // no mark: the kind (BE), odd byte dropped
      {"abc", 4, u"abc"},                            // single byte
      {"\xC3\xA9t\xC3\xA9", 0, u"\u00E9t\u00E9"},    // UTF-8 by default
      {"\xC3\xA9t\xC3\xA9", 17, u"\u00E9t\u00E9"},   // unknown kinds are UTF-8
      {"\xE9t\xE9", 4, u"\u00E9t\u00E9"},            // one byte per unit
      {std::string("a\0b\0", 4), 1, u"ab"},
      {std::string("a\0b\0", 4), 3, u"ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(Reader(c.bytes, c.kind)), c.text) << c.kind << " " << c.bytes.size();
}

TEST(UnicodeReader, FewerThanThreeBytesSkipDetection) {
  AutoReleasePoolScope pool;
  EXPECT_EQ(ReadAll(Reader(std::string("\xFF\xFE", 2), 4)), u"\u00FF\u00FE");
  EXPECT_EQ(ReadAll(Reader(std::string("a\0", 2), 2)), u"\x6100") << "big-endian as given, no zero-byte guess";
}

TEST(UnicodeReader, SurrogatePairsComeAsTwoUnits) {
  AutoReleasePoolScope pool;
  EXPECT_EQ(ReadAll(Reader("x\xF0\x9F\x98\x80y")), u"x\U0001F600y");
  EXPECT_EQ(ReadAll(Reader("x\xF0\x9F\x98\x80y", 0, 1)), u"x\U0001F600y") << "read one byte at a time";
}

TEST(UnicodeReader, UndecodableBytesReadAsReplacementAndReadingGoesOn) {
  AutoReleasePoolScope pool;
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"a\xF8\xF9"
       "b",
       u"a\uFFFD\uFFFDb"},
      {"a\xC0\xAF/", u"a\uFFFD/"},  // an over-long '/' stays harmless
      // A sequence cut off by the end of the input is one replacement, as the decoder makes it.
      {"ab\xE2\x82", u"ab\uFFFD"},
      {"ab\xC3", u"ab\uFFFD"},
      {"ab\xF0\x9F\x98", u"ab\uFFFD"},
      {"\xF0\x9F", u"\uFFFD"},
      // Broken by a byte that is not a continuation: the next byte starts again.
      {"\xE2\x82"
       "b",
       u"\uFFFDb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(Reader(c.bytes)), c.text) << c.bytes.size();
    EXPECT_EQ(ReadAll(Reader(c.bytes, 0, 1)), c.text) << c.bytes.size() << " bytes, read one at a time";
  }
}

TEST(UnicodeReader, LineEnds) {
  AutoReleasePoolScope pool;
  using Lines = std::vector<std::u16string>;
  EXPECT_EQ(ReadLines(Reader("\xEF\xBB\xBF"
                             "a\r\nb\nc")),
            (Lines{u"a", u"b", u"c"}));
  EXPECT_EQ(ReadLines(Reader("\r\n")), (Lines{u""}));
  EXPECT_EQ(ReadLines(Reader("a\r\rb\n\nc\r\n")), (Lines{u"a", u"", u"b", u"", u"c"}));
  EXPECT_EQ(ReadLines(Reader("")), Lines{});
}

TEST(UnicodeReader, LineEndsAcrossBufferRefills) {
  AutoReleasePoolScope pool;
  // CR as the last byte of the first buffer and LF as the first of the next; then the same
  // again with a channel that gives one byte per read.
  std::string first(UnicodeReader::kBufferBytes - 1, 'x');
  std::string text = first + "\r\n" + "second\r" + "\nthird\n";
  using Lines = std::vector<std::u16string>;
  Lines expected{std::u16string(first.begin(), first.end()), u"second", u"third"};
  EXPECT_EQ(ReadLines(Reader(text)), expected);
  EXPECT_EQ(ReadLines(Reader(text, 0, 1)), expected);
  EXPECT_EQ(ReadLines(Reader(text, 0, 7)), expected);
  // A UTF-8 sequence split by the refill.
  std::string split = std::string(UnicodeReader::kBufferBytes - 1, 'y') + "\xC3\xA9\n";
  Lines splitLines = ReadLines(Reader(split));
  ASSERT_EQ(splitLines.size(), 1u);
  EXPECT_EQ(splitLines[0].back(), u'\u00E9');
}

TEST(UnicodeReader, CrLfPairSpansTwoCallsAndReadCharForgetsTheCr) {
  AutoReleasePoolScope pool;
  UnicodeReader* reader = Reader("a\r\nb\r\nc");
  auto* line = kadrel::data::MutableString::New(0);
  ASSERT_TRUE(reader->ReadLine(line));
  EXPECT_EQ(reader->ReadChar(), u'\n') << "ReadChar sees the LF itself";
  ASSERT_TRUE(reader->ReadLine(line));
  EXPECT_EQ(line->Length(), 1);
  EXPECT_EQ(line->CharAt(0), u'b');
  ASSERT_TRUE(reader->ReadLine(line));
  EXPECT_EQ(line->CharAt(0), u'c');
  EXPECT_FALSE(reader->ReadLine(line));
}

TEST(UnicodeReader, CloseClosesTheChannel) {
  AutoReleasePoolScope pool;
  UnicodeReader* reader = Reader("abc");
  EXPECT_EQ(reader->ReadChar(), 'a');
  reader->Close();
  EXPECT_THROW(reader->ReadChar(), kadrel::base::ZKIllegalState) << "the buffered bytes are forgotten";
  EXPECT_THROW(UnicodeReader::New(nullptr, 0), kadrel::base::ZKNullPtr);
}

}  // namespace
