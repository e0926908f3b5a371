/*
 * Checks how properties files become maps of localized texts, using real files written to test
 * folders. The fixture creates and activates one service per test; File writes a messages file and
 * Value looks a key up in it, answering "(default)" when the service finds none. The service keeps
 * a parsed file by its path until it is deactivated, so a test that rewrites a file sees the new
 * text only after a failed read or a new activation. The tests cover the escape and continuation
 * rules, that cache, and files that are broken, missing, too large or not regular files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../CapturingLog.h"
#include "Services/Zorbel/LocalizationService.h"
#include "TestSupport.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/data/IZKMap.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/StringFactories.h"

namespace quaxo::services::zorbel {
namespace {

using kadrel::data::IZKString;
using kadrel::data::StringFromUTF8;

// Turning null into text lets a failed comparison print it; building a std::string from a null
// pointer would be undefined.
std::string Utf8(const IZKString* text) { return text == nullptr ? "(null)" : text->UTF8String(); }

class LocalizationServiceTest : public ::testing::Test {
 protected:
  // Retain gives the fixture a reference of its own, which the destructor releases after
  // deactivating the service.
  LocalizationServiceTest() : service(kadrel::IZKType::Retain(LocalizationService::Create())) {
    service->Activate(nullptr);
  }
  ~LocalizationServiceTest() override {
    service->Deactivate(nullptr);
    kadrel::IZKType::Release(service);
  }

  // A messages file with the text; returns its path.
  const IZKString* File(const std::string& text) {
    std::string path = ::zorbel::test::MakeTestFolder("messages") + "/messages.properties";
    ::zorbel::test::WriteTextFile(path, text);
    return StringFromUTF8(path.c_str());
  }
  // A result of "(default)" means that the service found no value under the key.
  std::string Value(const IZKString* path, const char* key) {
    return Utf8(service->GetLocalizedString(path, StringFromUTF8(key), StringFromUTF8("(default)")));
  }

  // Members are built in declaration order, so the pool exists before Create runs, and it is
  // destroyed only after the destructor has released the service.
  kadrel::base::AutoReleasePoolScope pool;
  ::zorbel::test::LogCapture log;
  LocalizationService* service;
};

// One file holds all the line forms, so the lines also prove that they do not disturb each other.
// The first of two equal keys wins, and a run of blanks and separators counts as one: "a = : b"
// gives "b". A backslash at the line's end joins the next line without its leading blanks, so
// "Hello " and "   World" give "Hello World".
TEST_F(LocalizationServiceTest, ParsesKeysValuesEscapesAndComments) {
  const IZKString* path = File(
      "greeting=Hello\n"
      "greeting=Bye\n"
      "   # note=not a key\n"
      "\t! bang=not a key either\n"
      "hash=#value\n"
      "a = : b\n"
      "tab\tkey\n"
      "empty=\n"
      "alone\n"
      "=x\n"
      "slashes=one\\\\two\n"
      "tabbed=a\\tb\n"
      "lines=a\\nb\n"
      "returns=a\\rb\n"
      "unicode=\\u0041bc\n"
      "short=\\u41;x\n"
      "colon\\:key=v\n"
      "blank\\ key=v\n"
      "other=\\q\n"
      "lead=\\ kept\n"
      "trail=kept  \t\n"
      "crlf=one\r\n"
      "msg=Hello \\\n"
      "   World\n"
      "key\\\n"
      "  continued=yes\n"
      "value=not \\\n"
      "# a comment inside a value\n");
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"greeting", "Hello"},
      {"note", "(default)"},
      {"hash", "#value"},
      {"a", "b"},
      {"tab\tkey", "(default)"},
      {"empty", "(default)"},
      {"alone", "(default)"},
      {"", "x"},
      {"slashes", "one\\two"},
      {"tabbed", "a\tb"},
      {"lines", "a\nb"},
      {"returns", "a\rb"},
      {"unicode", "Abc"},
      {"short", "A"},
      {"other", "q"},
      {"lead", " kept"},
      {"trail", "kept  \t"},
      {"crlf", "one"},
      {"msg", "Hello World"},
      {"keycontinued", "yes"},
      {"value", "not # a comment inside a value"},
      // A separator decoded from an escape still separates: the rest of the line is the value.
      {"blank", "key=v"},
      {"colon", "key=v"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(path, c.key), c.value) << c.key;
  kadrel::data::IZKMap* map = service->GetLocalizedMap(path);
  // A key with nothing after its separator is left out of the map, which is why its lookup above
  // gave the default.
  EXPECT_TRUE(map->Get(StringFromUTF8("empty")) == nullptr);
  // The table finds 19 of these entries; three more come from lines whose keys it does not find,
  // so a change in how those lines are read shows up here.
  EXPECT_EQ(map->Count(), 22);
}

TEST_F(LocalizationServiceTest, ReadsEachFileOnceAndAnswersNullPathsWithDefaults) {
  const IZKString* path = File("size=42px\nword=px\n");
  kadrel::data::IZKNumber* fallback = kadrel::data::Int::FromInt32(7);
  // Number reading stops at the first character that is no digit: "42px" gives 42. "px" gives 0
  // and not the fallback, which is only for a missing key.
  EXPECT_EQ(service->GetLocalizedInt(path, StringFromUTF8("size"), fallback)->Int(), 42);
  EXPECT_EQ(service->GetLocalizedInt(path, StringFromUTF8("word"), fallback)->Int(), 0);
  // Compares pointers: the fallback object itself comes back.
  EXPECT_EQ(service->GetLocalizedInt(path, StringFromUTF8("missing"), fallback), fallback);
  // Also a pointer comparison; both calls must hand out the same cached map.
  EXPECT_EQ(service->GetLocalizedMap(path), service->GetLocalizedMap(path));
  // The lookups above needed the file several times, yet it was read once.
  EXPECT_EQ(log->Count(std::string("INFO Localization file for ") + path->UTF8String() + " was read"), 1);

  EXPECT_EQ(service->GetLocalizedMap(nullptr)->Count(), 0);
  EXPECT_EQ(Utf8(service->GetLocalizedString(nullptr, StringFromUTF8("size"), StringFromUTF8("d"))), "d");

  // The cache keeps the first contents until the service is deactivated.
  ::zorbel::test::WriteTextFile(path->UTF8String(), "size=1\n");
  EXPECT_EQ(Value(path, "size"), "42px");
  // Deactivation drops the cache. The service must be active again before the next lookup, and
  // also for the fixture's destructor, which deactivates it once more.
  service->Deactivate(nullptr);
  service->Activate(nullptr);
  EXPECT_EQ(Value(path, "size"), "1");
}

TEST_F(LocalizationServiceTest, FailuresReachTheCallerAndCacheNothing) {
  const IZKString* truncated = File("key=\\u00\n");
  EXPECT_THROW(service->GetLocalizedMap(truncated), kadrel::base::ZKOutOfRange);
  ::zorbel::test::WriteTextFile(truncated->UTF8String(), "key=fixed\n");
  // The same path now gives the new text, which shows that the failed read left no empty or
  // partial map in the cache.
  EXPECT_EQ(Value(truncated, "key"), "fixed");

  const IZKString* missing = StringFromUTF8((::zorbel::test::MakeTestFolder("none") + "/messages.properties").c_str());
  EXPECT_THROW(service->GetLocalizedMap(missing), kadrel::base::ZKException);

  // One byte above the limit, the smallest size that is refused.
  std::string large(LocalizationService::kMaxFileBytes + 1, 'x');
  EXPECT_THROW(service->GetLocalizedMap(File(large)), kadrel::base::ZKIllegalArgument);

  // A FIFO in the file's place is never opened, so it cannot block: it reads as empty.
  std::string fifo = ::zorbel::test::MakeTestFolder("fifo") + "/messages.properties";
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
  EXPECT_EQ(service->GetLocalizedMap(StringFromUTF8(fifo.c_str()))->Count(), 0);
}

TEST_F(LocalizationServiceTest, ALongChainOfContinuationLinesTakesNoStack) {
  // The value is 200000 times "x" plus "end", hence 200003 characters. A parser that called itself
  // once per continued line would need 200000 nested calls here.
  std::string text = "long=";
  for (int i = 0; i < 200000; ++i) text += "x\\\n";
  text += "end\n";
  std::string value = Value(File(text), "long");
  EXPECT_EQ(value.size(), 200003u);
  EXPECT_EQ(value.substr(value.size() - 3), "end");
}

TEST_F(LocalizationServiceTest, ReadsUtf16WithAByteOrderMark) {
  std::string path = ::zorbel::test::MakeTestFolder("utf16") + "/messages.properties";
  // FF FE is the byte order mark of little-endian UTF-16, so each character below is written low
  // byte first.
  std::string bytes = "\xFF\xFE";
  // A zero high byte is right only for characters below U+0100, as these three are. The last one,
  // U+00E9, becomes the two bytes C3 A9 in UTF-8.
  for (char c : std::string("k=\xE9")) {
    bytes += c;
    bytes += '\0';
  }
  ::zorbel::test::WriteTextFile(path, bytes);
  EXPECT_EQ(Value(StringFromUTF8(path.c_str()), "k"), "\xC3\xA9");
}

}  // namespace
}  // namespace quaxo::services::zorbel
