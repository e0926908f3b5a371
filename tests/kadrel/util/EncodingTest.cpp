/*
 * Pins down how the ASCII, UTF-8 and two UTF-16 encodings turn bytes into UTF-16 units and back.
 * Decode and Encode call the library with fixed buffers of 64 and hand back what was written,
 * along with how much input was used. That second number matters as much as the text: it tells
 * input left for later from input that was replaced. One test also compares the UTF-8 encoder with
 * a plain unit-by-unit model, over many positions and buffer sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/util/ASCII.h"
#include "kadrel/util/UTF16.h"
#include "kadrel/util/UTF8.h"

namespace {

using kadrel::util::IZKEncoding;

struct Decoded {
  std::u16string units;
  int64_t consumed;
};

// `room` is counted in units and must not exceed 64, the size of the buffer; a smaller value shows
// where the decoder stops. `consumed` is counted in bytes, so a four-byte sequence gives consumed
// 4 and two units.
Decoded Decode(const IZKEncoding* encoding, const std::string& bytes, int64_t room = 64) {
  char16_t buffer[64];
  int64_t written = 0;
  int64_t consumed = encoding->DecodeBytes(bytes.data(), static_cast<int64_t>(bytes.size()), buffer, room, &written);
  return {std::u16string(buffer, static_cast<size_t>(written)), consumed};
}

// A replacement of 0 makes the encoder stop at a unit it cannot encode; another value is written
// in its place. `consumed` counts units here, not bytes.
std::string Encode(const IZKEncoding* encoding, const std::u16string& units, uint8_t replacement = 0,
                   int64_t* consumed = nullptr) {
  char buffer[64];
  int64_t written = 0;
  int64_t used = encoding->EncodeChars(units.data(), static_cast<int64_t>(units.size()), replacement, buffer,
                                       sizeof(buffer), &written);
  if (consumed != nullptr) *consumed = used;
  return std::string(buffer, static_cast<size_t>(written));
}

TEST(UTF8Decoding, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string units;
    int64_t consumed;
  };
  // A sequence that merely ends too early is left unconsumed, since more bytes could still
  // complete it. A sequence that is broken or not allowed becomes one U+FFFD and uses up only its
  // own bytes: in "\xe2\x82/" two bytes give the U+FFFD and the slash is read as itself, 3 in all.
  const Case cases[] = {
      {"ascii", "a/b", u"a/b", 3},
      {"two bytes", "\xc3\xa9", u"\u00e9", 2},
      {"supplementary", "\xf0\x9f\x98\x80", u"\U0001F600", 4},
      {"stray continuation keeps its value", "\xa9", u"\u00a9", 1},
      {"cut off", "\xe9", u"", 0},
      {"cut off after valid text", "ok\xe2\x82", u"ok", 2},
      {"lead F8 is not decodable", "a\xf8z", u"a", 1},
      // Over-long forms would decode to '/' or '.'; each is one U+FFFD for its whole sequence.
      {"over-long slash", "\xc0\xaf", u"\uFFFD", 2},
      {"over-long dot in three bytes", "\xe0\x80\xae/", u"\uFFFD/", 4},
      {"over-long in four bytes", "\xf0\x80\x80\xaf", u"\uFFFD", 4},
      {"surrogate code point", "\xed\xa0\x80x", u"\uFFFDx", 4},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD", 4},
      // A lead byte must not swallow what follows when that is no continuation byte.
      {"lead before slash", "\xc3/", u"\uFFFD/", 2},
      {"lead before less-than", "\xe2<a>", u"\uFFFD<a>", 4},
      {"three-byte lead with one continuation before slash", "\xe2\x82/", u"\uFFFD/", 3},
      {"four-byte lead broken at the third byte", "\xf0\x9f<", u"\uFFFD<", 3},
  };
  for (const Case& c : cases) {
    Decoded decoded = Decode(kadrel::util::UTF8::Instance(), c.bytes);
    EXPECT_EQ(decoded.units, c.units) << c.name;
    EXPECT_EQ(decoded.consumed, c.consumed) << c.name;
    // The length must match what DecodeBytes produces for the same bytes, replacements included,
    // or a buffer sized by it would not fit the text.
    EXPECT_EQ(kadrel::util::UTF8::Instance()->DecodedLength(c.bytes.data(), static_cast<int64_t>(c.bytes.size())),
              static_cast<int64_t>(c.units.size()))
        << c.name;
  }
}

TEST(UTF8Decoding, PairIsNotSplitWhenOnlyOneUnitFits) {
  // After "a" one unit of room is left and the pair needs two, so decoding stops before it with
  // only 1 byte consumed.
  Decoded decoded = Decode(kadrel::util::UTF8::Instance(), "a\xf0\x9f\x98\x80", 2);
  EXPECT_EQ(decoded.units, u"a");
  EXPECT_EQ(decoded.consumed, 1);
}

TEST(UTF8Encoding, PairsLoneSurrogatesAndRoom) {
  const IZKEncoding* utf8 = kadrel::util::UTF8::Instance();
  EXPECT_EQ(Encode(utf8, u"\U0001F600"), "\xf0\x9f\x98\x80");
  // A lone surrogate is written as the three bytes of its value. The decoder turns those same
  // bytes into U+FFFD, so such a unit does not survive a round trip.
  EXPECT_EQ(Encode(utf8, std::u16string(1, char16_t(0xD800))), "\xed\xa0\x80");
  EXPECT_EQ(Encode(utf8, u"a\u00e9\u20ac"), "a\xc3\xa9\xe2\x82\xac");
  // Stops before a character that does not fit.
  char small[3];
  int64_t written = 0;
  const char16_t text[] = u"a\u20ac";
  // The "a" takes one of the 3 bytes and the euro sign needs three more, so one unit is consumed.
  // EncodedSize reports the full 1 + 3 = 4.
  EXPECT_EQ(utf8->EncodeChars(text, 2, 0, small, 3, &written), 1);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(utf8->EncodedSize(text, 2, 0), 4);
}

TEST(UTF8Encoding, RunsOfASCIIEndWhereTheFirstOtherUnitIs) {
  // Units of one to three bytes, placed at every position of texts up to 40 units long and
  // encoded into every room up to the whole: the result is what one unit at a time gives.
  auto bytesOf = [](char16_t unit) {
    // The units tried below contain no surrogates, so the model can treat them one by one. U+00E9
    // gives 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
    if (unit < 0x80) return std::string(1, static_cast<char>(unit));
    if (unit < 0x800)
      return std::string{static_cast<char>(0xC0 | (unit >> 6)), static_cast<char>(0x80 | (unit & 0x3F))};
    return std::string{static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (unit & 0x3F))};
  };
  const IZKEncoding* utf8 = kadrel::util::UTF8::Instance();
  // These values sit at edges where a fast ASCII check could slip: U+0080 is the first unit past
  // ASCII, U+07FF the last of two bytes, U+8000 has only its top bit set, and the low byte of
  // U+FF7F looks like ASCII.
  for (char16_t other : {u'\u0080', u'\u00e9', u'\u07ff', u'\u8000', u'\ufffd', u'\uff7f'}) {
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t position = 0; position < length; ++position) {
        std::u16string text(length, u'a');
        // Neighbouring units differ, running from '!' up to 'H' at 40 units, so bytes copied to
        // the wrong place would show.
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'!' + i % 90);
        text[position] = other;
        std::string whole;
        for (char16_t unit : text) whole += bytesOf(unit);
        for (size_t room = 0; room <= whole.size(); ++room) {
          std::string expected;
          size_t expectedConsumed = 0;
          while (expectedConsumed < length && expected.size() + bytesOf(text[expectedConsumed]).size() <= room)
            expected += bytesOf(text[expectedConsumed++]);
          // One byte more than the encoder is told about: the '#' there must survive. It also
          // gives a valid pointer when the room is 0.
          std::vector<char> buffer(room + 1, '#');
          int64_t written = -1;
          const int64_t consumed = utf8->EncodeChars(text.data(), static_cast<int64_t>(length), 0, buffer.data(),
                                                     static_cast<int64_t>(room), &written);
          const std::string where = std::to_string(other) + " at " + std::to_string(position) + " of " +
                                    std::to_string(length) + ", room " + std::to_string(room);
          ASSERT_EQ(consumed, static_cast<int64_t>(expectedConsumed)) << where;
          ASSERT_EQ(std::string(buffer.data(), static_cast<size_t>(written)), expected) << where;
          ASSERT_EQ(buffer[room], '#') << where << ": wrote past the room";
        }
      }
    }
  }
}

TEST(ASCIIEncoding, ReplacementOrStop) {
  const IZKEncoding* ascii = kadrel::util::ASCII::Instance();
  EXPECT_EQ(Encode(ascii, u"a\u00e9b", '?'), "a?b");
  int64_t consumed = 0;
  EXPECT_EQ(Encode(ascii, u"a\u00e9b", 0, &consumed), "a");
  EXPECT_EQ(consumed, 1);
  // Bytes above 0x7F are not refused on decoding; they become the unit of the same value.
  EXPECT_EQ(Decode(ascii, "\xe9z").units, u"\u00e9z");
}

TEST(UTF16Encoding, ByteOrdersAndOddByte) {
  // The length is given because the literal holds a zero byte, where a plain C string would end.
  EXPECT_EQ(Encode(kadrel::util::UTF16::Instance(), u"A\u20ac"), std::string("A\0\xac\x20", 4));
  EXPECT_EQ(Encode(kadrel::util::UTF16_Flipped::Instance(), u"A\u20ac"), std::string("\0A\x20\xac", 4));
  Decoded odd = Decode(kadrel::util::UTF16::Instance(), std::string("A\0B", 3));
  EXPECT_EQ(odd.units, u"A");
  EXPECT_EQ(odd.consumed, 2);
  EXPECT_EQ(Decode(kadrel::util::UTF16_Flipped::Instance(), std::string("\0A\x20\xac", 4)).units, u"A\u20ac");
}

TEST(Encodings, Properties) {
  kadrel::base::AutoReleasePoolScope pool;
  struct Case {
    const IZKEncoding* encoding;
    const char* name;
    // The worst case for ten units. UTF-8 needs 3 bytes for a single unit, while a pair takes 4
    // bytes for two units, so 30 covers both.
    int64_t maxOfTen;
    bool asciiCompatible;
    bool unicode;
    uint32_t maxCodePoint;
  };
  const Case cases[] = {{kadrel::util::ASCII::Instance(), "US-ASCII", 10, true, false, 127},
                        {kadrel::util::UTF8::Instance(), "UTF-8", 30, true, true, 0x10FFFF},
                        {kadrel::util::UTF16::Instance(), "UTF-16LE", 20, false, true, 0x10FFFF},
                        {kadrel::util::UTF16_Flipped::Instance(), "UTF-16BE", 20, false, true, 0x10FFFF}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.encoding->Name()->UTF8String(), c.name);
    EXPECT_EQ(c.encoding->MaxEncodedSize(10), c.maxOfTen) << c.name;
    EXPECT_EQ(c.encoding->IsASCIICompatible(), c.asciiCompatible) << c.name;
    EXPECT_EQ(c.encoding->IsUnicode(), c.unicode) << c.name;
    EXPECT_EQ(c.encoding->MaxCodePoint(), c.maxCodePoint) << c.name;
    EXPECT_EQ(kadrel::IZKType::RetainCount(c.encoding), 666) << c.name;
    kadrel::impl::UTF8BuilderT<1023> described;
    c.encoding->Describe(&described);
    EXPECT_EQ(std::string(described.Bytes(), described.Length()), c.name);
  }
}

}  // namespace
