// Base64 against coreutils' base64 as the oracle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "TestSupport.h"
#include "Utility/Base64.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/data/MutableString.h"

namespace {

using quaxo::utility::Base64Decode;
using quaxo::utility::Base64Encode;

// The result is copied into a std::string before the pool ends, so it does not depend on the
// pooled object. The input goes in as a C string and would end at its first zero byte, so callers
// pass text without zeros.
std::string Encoded(const std::string& text) {
  kadrel::base::AutoReleasePoolScope pool;
  auto* out = kadrel::data::MutableString::New(0);
  EXPECT_TRUE(Base64Encode(text.c_str(), out));
  return out->UTF8String();
}

// coreutils base64 of `bytes` with `options`, its output as it wrote it.
std::string Coreutils(const std::string& bytes, const std::string& options) {
  // Both files are overwritten by each call, so the output has to be read before the next one.
  std::string in = zorbel::test::TestRoot() + "/base64.in";
  std::string out = zorbel::test::TestRoot() + "/base64.out";
  zorbel::test::WriteTextFile(in, bytes);
  std::string command = "base64 " + options + " '" + in + "' > '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return zorbel::test::ReadTextFile(out);
}

// coreutils' 72-character lines with CR LF between them and no final line break.
std::string WithCrLf(std::string lines) {
  // coreutils ends wrapped output with a line feed that the encoder does not write. Empty input
  // has none to remove.
  if (!lines.empty() && lines.back() == '\n') lines.pop_back();
  std::string text;
  for (char c : lines) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

// A fixed seed gives the same bytes in each run, so a failure can be repeated. Zeros are replaced
// by 'z' for the encoder, whose input ends at a zero; the decoder's tests keep them.
std::string RandomBytes(size_t count, bool withZeros, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(generator() & 0xFF);
    if (!withZeros && byte == '\0') byte = 'z';
  }
  return bytes;
}

TEST(Base64, EncodingAgreesWithCoreutilsIncludingItsLineBreaks) {
  EXPECT_EQ(Encoded("abc"), "YWJj");
  EXPECT_EQ(Encoded(""), "");
  const std::string sixty(60, 'q');
  std::string encoded = Encoded(sixty);
  // 60 bytes become 80 characters, and one CR LF after the 72nd brings the size to 82.
  ASSERT_EQ(encoded.size(), 82u);
  EXPECT_EQ(encoded.substr(72, 2), "\r\n");
  EXPECT_EQ(Base64Decode(encoded), sixty);
  // 54 bytes fill one line of 72 characters and 108 fill two, so the lengths around them check
  // that a full last line is not followed by a break. 1 to 4 go through each padding.
  for (size_t length : {1, 2, 3, 4, 53, 54, 55, 56, 57, 100, 107, 108, 109, 1000, 4096}) {
    SCOPED_TRACE(length);
    std::string text = RandomBytes(length, false, static_cast<unsigned>(length));
    EXPECT_EQ(Encoded(text), WithCrLf(Coreutils(text, "-w 72")));
  }
}

TEST(Base64, DecodingAgreesWithCoreutilsWhateverTheLineBreaks) {
  // 57 bytes fill one 76-character line exactly, and 58 start a second.
  for (size_t length : {0, 1, 2, 3, 57, 58, 76, 77, 1000, 65537}) {
    SCOPED_TRACE(length);
    std::string bytes = RandomBytes(length, true, static_cast<unsigned>(length) + 7);
    EXPECT_EQ(Base64Decode(Coreutils(bytes, "")), bytes);                 // 76-character lines, LF
    EXPECT_EQ(Base64Decode(Coreutils(bytes, "-w 0")), bytes);             // one line
    EXPECT_EQ(Base64Decode(WithCrLf(Coreutils(bytes, "-w 72"))), bytes);  // the encoder's form
  }
  // Characters outside the alphabet are skipped.
  EXPECT_EQ(Base64Decode(" YW\tJj\r\n*"), "abc");
  // The two characters carry 12 bits, of which the first eight are the byte and the rest is
  // dropped.
  EXPECT_EQ(Base64Decode("YQ=="), "a");
  EXPECT_EQ(Base64Decode(""), "");
}

TEST(Base64, InputsLongerThanOneChunkCarryTheirStateAcrossIt) {
  // A leading line break moves every group across the 16 MiB chunk boundary.
  std::string bytes = RandomBytes((size_t{17} << 20) / 4 * 3 + 2, true, 99);
  // 13369346 bytes encode to 17825796 characters, more than the 16777216 of one chunk. With the
  // line feed in front, the first chunk ends after three characters of a group, so the decoder
  // must keep those until the next chunk.
  std::string text = "\n" + Coreutils(bytes, "-w 0");
  EXPECT_EQ(Base64Decode(text), bytes);
}

TEST(Base64, EncodingRefusesNullArgumentsWithoutAppending) {
  kadrel::base::AutoReleasePoolScope pool;
  auto* out = kadrel::data::MutableString::New(0);
  EXPECT_FALSE(Base64Encode(nullptr, out));
  EXPECT_EQ(out->Length(), 0);
  EXPECT_FALSE(Base64Encode("abc", nullptr));
  EXPECT_TRUE(Base64Encode("abc", out));
  // Each call encodes its text as a whole and appends it, so the result is "YWJj" followed by
  // "ZGU=" and not the encoding of "abcde".
  EXPECT_TRUE(Base64Encode("de", out));
  EXPECT_STREQ(out->UTF8String(), "YWJjZGU=");
}

}  // namespace
