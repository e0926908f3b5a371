/*
 * Checks how script bytes become text, first from memory and then from files. A byte order mark at
 * the start selects the encoding, and the caller's default applies only without one. File reading
 * adds limits on top: the path must name a regular file of at most kScriptFileMaxBytes. Bad input
 * ends in a ZKException in both cases, not in an empty text.
 */
#include "Internal/ScriptFileText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Data.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/util/UTF16.h"
#include "kadrel/util/UTF8.h"
#include "tests/support/TestSupport.h"

namespace {

using quaxo::internal::DecodeScriptText;
using quaxo::internal::ReadScriptFileText;

// The length is passed explicitly because UTF-16 input contains zero bytes, which would otherwise
// end the data early. The result is copied into a std::string, so it does not depend on the pool.
std::string Decode(const std::string& bytes, const kadrel::util::IZKEncoding* defaultEncoding) {
  kadrel::ZKRef<kadrel::data::IZKData> data(
      kadrel::data::Data::Create(bytes.data(), static_cast<int64_t>(bytes.size())));
  return DecodeScriptText(data.Get(), defaultEncoding)->UTF8String();
}

// The mark picks the encoding; the text keeps it (U+FEFF, which scripts read as white space).
TEST(ScriptFileText, TheMarkChoosesTheEncodingElseTheDefault) {
  kadrel::base::AutoReleasePoolScope pool;
  const kadrel::util::IZKEncoding* utf8 = kadrel::util::UTF8::Instance();
  const kadrel::util::IZKEncoding* utf16 = kadrel::util::UTF16::Instance();
  struct Row {
    const char* name;
    std::string bytes;
    const kadrel::util::IZKEncoding* defaultEncoding;
    std::string text;
  };
  // Each marked row gets a default that differs from its mark, so the row passes only if the mark
  // wins. The half mark FE is too short to count and is decoded as data: with the high byte first,
  // FE 61 is the single character U+FE61, which is EF B9 A1 in UTF-8.
  const Row rows[] = {
      {"EF BB BF",
       "\xEF\xBB\xBF"
       "a\xC3\xA9",
       utf16,
       "\xEF\xBB\xBF"
       "a\xC3\xA9"},
      {"FE FF",
       std::string("\xFE\xFF\x00"
                   "a\x00\xE9",
                   6),
       utf8,
       "\xEF\xBB\xBF"
       "a\xC3\xA9"},
      {"FF FE",
       std::string("\xFF\xFE"
                   "a\x00\xE9\x00",
                   6),
       utf8,
       "\xEF\xBB\xBF"
       "a\xC3\xA9"},
      {"no mark, UTF-8 default", "a\xC3\xA9", utf8, "a\xC3\xA9"},
      {"no mark, UTF-16 default", std::string("a\x00\xE9\x00", 4), utf16, "a\xC3\xA9"},
      {"half a mark",
       "\xFE"
       "a",
       kadrel::util::UTF16_Flipped::Instance(), "\xEF\xB9\xA1"},
      {"empty", "", utf8, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decode(row.bytes, row.defaultEncoding), row.text);
  }
  EXPECT_THROW(DecodeScriptText(nullptr, utf8), kadrel::base::ZKException);
  // C3 opens a two-byte UTF-8 sequence that the text ends without completing. This throws and is
  // not replaced by a substitute character.
  EXPECT_THROW(Decode("a\xC3", utf8), kadrel::base::ZKException);
}

TEST(ScriptFileText, ReadsOnlyRegularFilesWithinTheBound) {
  kadrel::base::AutoReleasePoolScope pool;
  const std::string folder = zorbel::test::MakeTestFolder("script-files");
  zorbel::test::WriteTextFile(folder + "/main.jsx", std::string("\xFF\xFE"
                                                                "x\x00",
                                                                4));
  EXPECT_EQ(std::string(ReadScriptFileText(kadrel::data::StringFromUTF8((folder + "/main.jsx").c_str()))->UTF8String()),
            "\xEF\xBB\xBF"
            "x");

  zorbel::test::WriteTextFile(folder + "/large.jsx", "");
  // Growing the file by resizing fills it with zero bytes, which gives a file one byte over the
  // bound without building its contents in memory.
  std::filesystem::resize_file(folder + "/large.jsx", quaxo::internal::kScriptFileMaxBytes + 1);
  for (const std::string& refused : {folder, folder + "/large.jsx", folder + "/missing.jsx"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(ReadScriptFileText(kadrel::data::StringFromUTF8(refused.c_str())), kadrel::base::ZKException);
  }
  // Exactly at the bound is still read.
  std::filesystem::resize_file(folder + "/large.jsx", quaxo::internal::kScriptFileMaxBytes);
  // The file holds only zero bytes and no mark. Each byte decodes to one character, so the text's
  // length equals the size in bytes.
  EXPECT_EQ(ReadScriptFileText(kadrel::data::StringFromUTF8((folder + "/large.jsx").c_str()))->Length(),
            quaxo::internal::kScriptFileMaxBytes);
}

}  // namespace
