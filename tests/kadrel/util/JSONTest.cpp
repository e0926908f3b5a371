/*
 * Tests ParseJSON and WriteJSON against each other and against fixed text. Parsed text is checked
 * object by object, then often written again, so the order of map entries and the exact form of
 * numbers count too. MessageOf turns a thrown exception into its message, which lets refused input
 * be listed in tables. The last test gives the source and the written text to RapidJSON and
 * compares the two documents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <rapidjson/document.h>

#include "../data/CollectionTestSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/Double.h"
#include "kadrel/data/IZKNumber.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/Nil.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/Uint.h"
#include "kadrel/util/Date.h"
#include "kadrel/util/JSON.h"

namespace kadrel::test {
namespace {

using data::MutableList;
using data::MutableMap;
using util::ParseJSON;
using util::WriteJSON;

std::string Write(const IZKType* root) { return WriteJSON(root)->UTF8String(); }

// The message of the foundation exception that `call` throws, or "no exception".
template <typename Call>
std::string MessageOf(Call call) {
  // Only the foundation's own exceptions are caught; another kind passes through and fails the
  // test. An exception without a message gives "", which stays distinct from "no exception".
  try {
    call();
  } catch (const base::ZKException& e) {
    return e.Message() != nullptr ? e.Message()->UTF8String() : "";
  }
  return "no exception";
}

using JSONTest = PoolTest;

TEST_F(JSONTest, NumbersBecomeTheObjectOfTheirRange) {
  enum Kind { kInt32, kInt64, kUint64, kDouble };
  struct Case {
    const char* text;
    Kind kind;
    const char* written;  // WriteJSON of a list holding the parsed value
  };
  // A whole number takes the first of 32-bit Int, 64-bit Int, Uint and Double that can hold it. So
  // 4294967295 becomes a 64-bit Int although it would fit an unsigned 32-bit one,
  // 9223372036854775808 is the first Uint, and 18446744073709551616 is the first to need a Double.
  // A fraction or exponent gives a Double even for a whole value, as 1E2 shows, except for zero.
  const Case cases[] = {
      {"0", kInt32, "[0]"},
      {"-0", kInt32, "[0]"},
      {"0.0", kInt32, "[0]"},  // a zero double is the immortal Int 0
      {"-0.0", kInt32, "[0]"},
      {"-1", kInt32, "[-1]"},
      {"2147483647", kInt32, "[2147483647]"},
      {"2147483648", kInt64, "[2147483648]"},
      {"-2147483648", kInt32, "[-2147483648]"},
      {"-2147483649", kInt64, "[-2147483649]"},
      {"4294967295", kInt64, "[4294967295]"},
      {"9223372036854775807", kInt64, "[9223372036854775807]"},
      {"-9223372036854775808", kInt64, "[-9223372036854775808]"},
      {"9223372036854775808", kUint64, "[9223372036854775808]"},
      {"18446744073709551615", kUint64, "[18446744073709551615]"},
      {"18446744073709551616", kDouble, "[18446744073709553000.0]"},  // RapidJSON's shortest form
      {"-9223372036854775809", kDouble, "[-9223372036854776000.0]"},
      {"1e300", kDouble, "[1e300]"},
      {"1.5", kDouble, "[1.5]"},
      {"1E2", kDouble, "[100.0]"},
  };
  for (const Case& c : cases) {
    IZKType* value = ParseJSON(S(c.text));
    const auto* number = dynamic_cast<const data::IZKNumber*>(value);
    ASSERT_NE(number, nullptr) << c.text;
    switch (c.kind) {
      case kInt32:
        EXPECT_TRUE(dynamic_cast<const data::Int*>(value) != nullptr && !number->Is64Bit()) << c.text;
        break;
      case kInt64:
        EXPECT_TRUE(dynamic_cast<const data::Int*>(value) != nullptr && number->Is64Bit()) << c.text;
        break;
      case kUint64:
        EXPECT_NE(dynamic_cast<const data::Uint*>(value), nullptr) << c.text;
        break;
      case kDouble:
        EXPECT_NE(dynamic_cast<const data::Double*>(value), nullptr) << c.text;
        break;
    }
    IZKType* item = value;
    MutableList* list = MutableList::New();
    // The writer accepts only a list or a map as its root, so the single number has to be put into
    // a list first.
    list->Add(1, &item);
    EXPECT_EQ(Write(list), c.written) << c.text;
  }
  // This compares pointers, not values: parsing -1 must give the very object that FromInt32 hands
  // out.
  EXPECT_EQ(ParseJSON(S("-1")), data::Int::FromInt32(-1));
  EXPECT_EQ(IZKType::RetainCount(ParseJSON(S("0.0"))), 666);
}

TEST_F(JSONTest, ParsesTreesAndScalars) {
  IZKType* root =
      ParseJSON(S(" {\"a\": [true, false, null, \"x\\u0000y\"], \"b\": {\"c\": \"\\u00e9\"}, \"a\": 2} \r\n"));
  auto* map = dynamic_cast<MutableMap*>(root);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Count(), 2);
  auto* list = dynamic_cast<MutableList*>(map->Get(S("a")));  // the first of two equal names wins
  ASSERT_NE(list, nullptr);
  // True, false and null are compared by address as well, since the parser must use the shared
  // objects and not make new ones.
  EXPECT_EQ(list->ObjectAt(0), data::Bool::True());
  EXPECT_EQ(list->ObjectAt(1), data::Bool::False());
  EXPECT_EQ(list->ObjectAt(2), data::Nil::Instance());
  EXPECT_EQ(Text(list->ObjectAt(3)), "x");  // cut at the escaped zero character
  EXPECT_EQ(Text(dynamic_cast<MutableMap*>(map->Get(S("b")))->Get(S("c"))), "\xc3\xa9");
  EXPECT_EQ(Text(ParseJSON(S("\"text\""))), "text");
  EXPECT_EQ(ParseJSON(S("true")), data::Bool::True());
  EXPECT_EQ(Write(ParseJSON(S("{\"b\":1,\"a\":2}"))), "{\"a\":2,\"b\":1}");  // the map's order
}

TEST_F(JSONTest, ContainersUnderARepeatedNameAreParsedAndDropped) {
  // The later value of a repeated name is not taken by the map, but the parser still fills it:
  // it must stay alive while it is filled.
  auto* map = dynamic_cast<MutableMap*>(
      ParseJSON(S("{\"a\":1,\"a\":[2,{\"b\":[3]}],\"c\":{\"d\":{\"x\":1},\"d\":{\"y\":[4,[5]]}},\"e\":[]}")));
  ASSERT_NE(map, nullptr);
  // The names a, c and e remain. Under "a" a whole list is dropped in favour of a number, and
  // inside "c" the second "d" is dropped with the tree below it.
  EXPECT_EQ(map->Count(), 3);
  EXPECT_EQ(Write(map->Get(S("c"))), "{\"d\":{\"x\":1}}");
  EXPECT_EQ(Text(map->Get(S("a"))), "1");
  EXPECT_EQ(Write(ParseJSON(S("{\"\":4,\"\":[4,4]}"))), "{\"\":4}");
}

TEST_F(JSONTest, UnitsReadAsTheirUTF8FormReads) {
  // A surrogate that is not half of a pair becomes U+FFFD, as the UTF-8 form decodes; names
  // and strings end at a zero character; the first of equal names wins.
  const char16_t units[] =
      u"{\"k\xD800\":\"a\xDC00"
      u"b\",\"k\xD800\":1,\"z\\u0000x\":2,\"z\\u0000y\":3,"
      u"\"p\xD83D\xDE00\":\"\xD83D\xDE00\"}";
  // The literals are split before "b" because a hex escape takes in the hex digits that follow it,
  // and "b" is one.
  data::IZKString* text = data::StringFromWide(units);
  auto* map = dynamic_cast<MutableMap*>(ParseJSON(text));
  ASSERT_NE(map, nullptr);
  // Five names make three entries: the two "k" names are equal once their lone surrogates have
  // become U+FFFD, and the two "z" names are equal because both end at the zero character.
  EXPECT_EQ(map->Count(), 3);
  EXPECT_EQ(Text(map->Get(S("k\xef\xbf\xbd"))),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(Text(map->Get(S("z"))), "2");
  EXPECT_EQ(Text(map->Get(S("p\xf0\x9f\x98\x80"))), "\xf0\x9f\x98\x80");
  // The same text is parsed again from its UTF-8 form, so the two ways of reading must agree on
  // replacements, cut names and repeated names.
  EXPECT_EQ(Write(map), Write(ParseJSON(data::StringFromUTF8(text->UTF8String()))));

  // Many names: beyond the names the parser shares, each still gets its own string.
  std::string many = "{";
  for (int i = 0; i < 600; ++i) many += "\"name" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The repeat comes after 599 other names and must still be matched with the first "name0": the
  // count stays 600 and the value stays 0.
  many += "\"name0\":-5}";
  auto* large = dynamic_cast<MutableMap*>(ParseJSON(S(many.c_str())));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->Count(), 600);
  EXPECT_EQ(Text(large->Get(S("name0"))), "0");
  EXPECT_EQ(Text(large->Get(S("name599"))), "599");
}

TEST_F(JSONTest, RefusesBadText) {
  for (const char* text : {"", " ", "[1] x", "[1,]", "{", "{\"a\"}", "nul", "NaN", "[Infinity]", "'a'", "[1]]",
                           "{\"a\":1,}", "\"\\ud800\"", "01",
                           // beyond a double's range, where RapidJSON would give infinity
                           "[14846744073709551610.0e300]", "-18446744073709551616e300"}) {
    // Broken text gives one message whatever is wrong with it; only a null string has its own,
    // checked below. The first of the two large numbers is about 1.48e319, while a double ends
    // near 1.8e308.
    EXPECT_EQ(MessageOf([&] { ParseJSON(S(text)); }), "Bad JSON data") << text;
  }
  EXPECT_EQ(MessageOf([] { ParseJSON(nullptr); }), "Empty JSON string");
}

TEST_F(JSONTest, DeepNestingIsRefusedNotOverflowed) {
  const std::string open(100000, '['), close(100000, ']');
  EXPECT_EQ(MessageOf([&] { ParseJSON(S(open.c_str())); }), "Bad JSON data");
  // The unclosed brackets above would be bad text at any depth. This text is well formed, so only
  // its depth can be the reason for refusing it.
  EXPECT_EQ(MessageOf([&] { ParseJSON(S((open + close).c_str())); }), "Bad JSON data");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(MessageOf([&] { ParseJSON(S(objects.c_str())); }), "Bad JSON data");

  const int limit = util::kMaxJSONDepth;
  // Checks both sides of the limit: exactly `limit` lists inside each other are parsed and written
  // back unchanged, and one more is refused.
  const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
  const std::string tooDeep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  IZKType* parsed = ParseJSON(S(deepest.c_str()));
  EXPECT_EQ(Write(parsed), deepest);
  EXPECT_EQ(MessageOf([&] { ParseJSON(S(tooDeep.c_str())); }), "Bad JSON data");

  // The same limit holds for writing, so a list that holds itself cannot run away either.
  MutableList* self = MutableList::New();
  self->Add(self);
  EXPECT_EQ(MessageOf([&] { WriteJSON(self); }), "JSON nesting deeper than 512");
  // Breaks the cycle again, so that the list no longer refers to itself when it is given up.
  self->RemoveRange({0, 1});

  // A string value that holds a text nested too deeply is written as a plain string.
  MutableList* holder = MutableList::New();
  holder->Add(S(open.c_str()));
  const std::string written = Write(holder);
  // The four extra characters are the two brackets of the list and the two quotes of the string;
  // the 100000 brackets inside need no escaping.
  EXPECT_EQ(written.size(), open.size() + 4);
  EXPECT_EQ(written.substr(0, 4), "[\"[[");
}

TEST_F(JSONTest, StringsThatHoldJSONAreEmbedded) {
  struct Case {
    const char* string;
    const char* written;
  };
  // A string is embedded when its text parses as true, false, null, a list, an object or a quoted
  // string. Numbers are left out, so "42" stays a string. Embedded text is parsed and written
  // anew, which is why " [1, 2] " loses its spaces. Text that does not parse is written as an
  // ordinary string with its special characters escaped.
  const Case cases[] = {
      {"true", "[true]"},
      {"false", "[false]"},
      {"null", "[null]"},
      {" [1, 2] ", "[[1,2]]"},
      {"{\"k\": [1]}", "[{\"k\":[1]}]"},
      {"\"quoted\"", "[\"quoted\"]"},
      {"42", "[\"42\"]"},
      {"1e5", "[\"1e5\"]"},
      {"-1", "[\"-1\"]"},
      {"hello", "[\"hello\"]"},
      {"true x", "[\"true x\"]"},
      {"[1,", "[\"[1,\"]"},
      {"[214736201e300]", "[\"[214736201e300]\"]"},  // beyond a double: no JSON value
      {"", "[\"\"]"},
      {"tab\t\"quote\\ \x01", "[\"tab\\t\\\"quote\\\\ \\u0001\"]"},
      {"\xc3\xa9", "[\"\xc3\xa9\"]"},
  };
  for (const Case& c : cases) {
    MutableList* list = MutableList::New();
    list->Add(S(c.string));
    EXPECT_EQ(Write(list), c.written) << c.string;
  }
  MutableList* three = MutableList::New();
  three->Add(S("true"));
  three->Add(S("42"));
  three->Add(S("{\"k\":[1]}"));
  EXPECT_EQ(Write(three), "[true,\"42\",{\"k\":[1]}]");

  // The whole text is written, a zero character escaped; the text before a zero is what the
  // JSON check reads, as ParseJSON would.
  MutableList* zero = MutableList::New();
  // The check reads only "a" here, which is no JSON, so the full three characters are written. In
  // the next string it reads "true", so the bare value is written and the "x" after the zero is
  // lost.
  zero->Add(data::StringFromChars(u"a\0b", 3));
  zero->Add(data::StringFromChars(u"true\0x", 6));
  EXPECT_EQ(Write(zero), "[\"a\\u0000b\",true]");

  // Map values are embedded the same way; keys never are.
  MutableMap* map = MutableMap::New();
  // Key and value both hold a JSON list, but an object name has to be a string in JSON, so only
  // the value is embedded.
  map->Put(S("[1]"), S("[2]"));
  EXPECT_EQ(Write(map), "{\"[1]\":[2]}");
}

TEST_F(JSONTest, WritesNumbersAtTheirEdges) {
  MutableList* list = MutableList::New();
  list->Add(data::Int::FromInt32(2147483647));
  list->Add(data::Int::FromInt64(2147483648LL));
  list->Add(data::Uint::FromUint32(4294967295u));
  list->Add(data::Uint::FromUint64(9223372036854775808ULL));
  list->Add(data::Uint::FromUint64(18446744073709551615ULL));
  list->Add(data::Int::FromInt64(std::numeric_limits<int64_t>::min()));
  // One more than the largest Uint, so a Double is needed. The digits written are the shortest
  // that read back as the same double, hence 18446744073709553000.0 and not the exact value. The
  // -0.0 that follows is written as 0, without sign or fraction.
  list->Add(data::Double::FromDouble(18446744073709551616.0));
  list->Add(data::Double::FromDouble(-0.0));
  list->Add(data::Double::FromDouble(1e300));
  list->Add(data::Double::FromDouble(0.1));
  EXPECT_EQ(Write(list),
            "[2147483647,2147483648,4294967295,9223372036854775808,18446744073709551615,-9223372036854775808,"
            "18446744073709553000.0,0,1e300,0.1]");
}

TEST_F(JSONTest, RefusesWhatJSONCannotHold) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    MutableList* list = MutableList::New();
    list->Add(data::Double::FromDouble(bad));
    const std::string message = MessageOf([&] { WriteJSON(list); });
    // Finding the prefix at position 0 means the message starts with it. The rest names the value
    // and is left open.
    EXPECT_EQ(message.rfind("Bad JSON number: ", 0), 0u) << message;
  }
  MutableMap* keyedByInt = MutableMap::New();
  keyedByInt->Put(data::Int::FromInt32(5), S("v"));
  EXPECT_EQ(MessageOf([&] { WriteJSON(keyedByInt); }), "Bad JSON map key type: kadrel::data::Int");
  MutableList* withDate = MutableList::New();
  withDate->Add(util::Date::FromSeconds(0));
  EXPECT_EQ(MessageOf([&] { WriteJSON(withDate); }), "Bad JSON object Type: kadrel::util::Date");
  MutableMap* nullValue = MutableMap::New();
  // The map itself accepts a null value; the refusal comes only when it is written.
  nullValue->Put(S("k"), nullptr);
  EXPECT_EQ(MessageOf([&] { WriteJSON(nullValue); }), "Bad JSON object Type: (null)");
  EXPECT_EQ(MessageOf([] { WriteJSON(nullptr); }), "Bad type (must be IZKList or IZKMap): (null)");
  // Embedding applies to strings inside a container. At the root the type decides, so a string is
  // refused even though its text is a valid list.
  EXPECT_EQ(MessageOf([] { WriteJSON(S("[]")); }), "Bad type (must be IZKList or IZKMap): kadrel::data::UTF16String");
  EXPECT_EQ(Write(MutableList::New()), "[]");
  EXPECT_EQ(Write(MutableMap::New()), "{}");
}

// A number of no kind, which the writer logs and writes as null.
class KindlessNumber final : public data::IZKNumber {
 public:
  int32_t Int() const override { return 0; }
  uint32_t Uint() const override { return 0; }
  int64_t Int64() const override { return 0; }
  uint64_t Uint64() const override { return 0; }
  double Double() const override { return 0; }
  // With false for all the kind questions, the writer has nothing to choose an accessor by. The
  // zeros above must not show up: the result is null, not 0.
  bool IsSigned() const override { return false; }
  bool IsUnsigned() const override { return false; }
  bool IsDouble() const override { return false; }
  bool Is64Bit() const override { return false; }
};

TEST_F(JSONTest, NumberOfNoKindIsWrittenAsNull) {
  ZKRef<KindlessNumber> number(new KindlessNumber);
  MutableMap* map = MutableMap::New();
  map->Put(S("n"), number.Get());
  EXPECT_EQ(Write(map), "{\"n\":null}");
  MutableList* list = MutableList::New();
  list->Add(number.Get());
  EXPECT_EQ(Write(list), "[null]");
}

TEST_F(JSONTest, RoundTripAgreesWithRapidJSON) {
  const char* text =
      "{\"type\":\"com.norvane.quaxo.events.ExtensionLoaded\",\"scope\":1,\"appId\":\"QUAXO\",\"ids\":[1,2,3,"
      "4294967296,-7,0.25,1e-7],\"nested\":{\"deep\":{\"deeper\":[null,true,false,\"\\\"q\\\"\"]}},"
      "\"unicode\":\"\\u00e9\\ud83d\\ude00\",\"empty\":{},\"list\":[]}";
  // The text mixes numbers of several kinds, escapes, a surrogate pair, empty containers and
  // nested ones, so most paths of the parser and the writer are used in one go.
  const std::string written = Write(ParseJSON(S(text)));
  rapidjson::Document expected, actual;
  expected.Parse(text);
  actual.Parse(written.c_str());
  // Stops here if the written text is not valid JSON, since comparing a document that failed to
  // parse would say nothing useful.
  ASSERT_FALSE(actual.HasParseError()) << written;
  // The embedded string "\"q\"" is written as the JSON string q.
  expected["nested"]["deep"]["deeper"][3].SetString("q");
  // RapidJSON compares object members by name and not by position, so the map's own order of names
  // makes no difference here.
  EXPECT_TRUE(expected == actual) << written;
}

}  // namespace
}  // namespace kadrel::test
