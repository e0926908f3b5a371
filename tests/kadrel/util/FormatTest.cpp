/*
 * Checks Format's printf-like conversions in two ways. Where the runtime library has the same
 * conversion, Oracle asks snprintf for the expected text; where Format goes its own way, the text
 * is written out in the test. Those differences include "\n" becoming "\r\n", a 32-bit "l",
 * "(null)" for null arguments, and "%@" and "%&" for objects. Formatted collects the output in a
 * UTF-8 builder, and ErrorOf turns a refused conversion into its message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/Malloc.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/DataWrapper.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/impl/UTF16Builder.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/util/Format.h"

namespace {

using kadrel::base::AutoReleasePoolScope;
using kadrel::impl::UTF8BuilderT;

template <class... Args>
std::string Formatted(const char* format, Args... args) {
  UTF8BuilderT<1023> out;
  kadrel::util::Format(&out, format, args...);
  return std::string(out.Bytes(), out.Length());
}

template <class... Args>
std::string Oracle(const char* format, Args... args) {
  // Must hold the longest expected text, because snprintf returns the full length even when it
  // cuts the output. That is "%f" of 1e300: 301 digits, the point and 6 decimals, 308 characters,
  // which Format itself cuts to 255.
  char buffer[512];
  int written = std::snprintf(buffer, sizeof(buffer), format, args...);
  return std::string(buffer, written);
}

std::string ErrorOf(const char* format) {
  AutoReleasePoolScope pool;
  try {
    Formatted(format, 1);
  } catch (const kadrel::base::ZKIllegalArgument& error) {
    // The message is copied into a std::string before the pool closes.
    return error.Message()->UTF8String();
  }
  return "no error";
}

TEST(Format, IntegerConversionsMatchTheRuntimeLibrary) {
  struct Case {
    const char* format;
    int value;
  };
  // Size prefixes cut the value down before it is printed: "%hd" of 70000 gives 70000 - 65536 =
  // 4464, and "%hhx" of 511 gives ff. The smallest int is written as a subtraction because
  // 2147483648 does not fit an int literal.
  const Case cases[] = {
      {"%d", 0},        {"%d", -1},     {"%i", 2147483647}, {"%d", -2147483647 - 1},
      {"%5d", 42},      {"%-5d|", 42},  {"%05d", -42},      {"%+d", 7},
      {"% d", 7},       {"%.3d", 5},    {"%8.3d", -5},      {"%x", 255},
      {"%X", 48879},    {"%#x", 255},   {"%#o", 8},         {"%o", 511},
      {"%u", -1},       {"%hd", 70000}, {"%hhx", 511},      {"%-+8.4i|", 12},
      {"%#010x", 3054},
  };
  for (const Case& c : cases) EXPECT_EQ(Formatted(c.format, c.value), Oracle(c.format, c.value)) << c.format;
}

TEST(Format, LongKeepsThirtyTwoBitsAndLongLongReadsSixtyFour) {
  // "l" reads a 32-bit value as on Windows, where long is 32 bits.
  EXPECT_EQ(Formatted("%ld", static_cast<int32_t>(-5)), "-5");
  EXPECT_EQ(Formatted("%lu %lx", static_cast<uint32_t>(4294967295u), static_cast<uint32_t>(255)), "4294967295 ff");
  // 2 to the power of 40 needs more than 32 bits, so reading only the low half would print 0.
  EXPECT_EQ(Formatted("%lld", static_cast<long long>(1) << 40), "1099511627776");
  struct Case {
    const char* format;
    long long value;
  };
  const Case cases[] = {{"%lld", -9223372036854775807LL - 1},
                        {"%llu", -1},
                        {"%llx", 0x123456789abcLL},
                        {"%20lld", 1234567890123LL},
                        {"%-+20lld|", 77}};
  for (const Case& c : cases) EXPECT_EQ(Formatted(c.format, c.value), Oracle(c.format, c.value)) << c.format;
}

TEST(Format, FloatingConversionsMatchTheRuntimeLibrary) {
  struct Case {
    const char* format;
    double value;
  };
  // The stored double decides the rounding, not the decimal text: 2.675 is held as slightly less
  // than that, so "%.2f" gives 2.67.
  const Case cases[] = {{"%f", 3.14159},  {"%.2f", 2.675}, {"%10.3f", -1.5}, {"%-10.1f|", 1e10},  {"%e", 12345.678},
                        {"%E", 0.000123}, {"%g", 0.0001},  {"%G", 1e-10},    {"%g", 123456789.0}, {"%+.0f", 2.5},
                        {"%#g", 1.0},     {"%lf", 1.25},   {"%f", 1e300}};
  // A conversion longer than 255 characters is cut there.
  for (const Case& c : cases)
    EXPECT_EQ(Formatted(c.format, c.value), Oracle(c.format, c.value).substr(0, 255)) << c.format;
}

TEST(Format, PointersMatchTheRuntimeLibraryAndNullIsNamed) {
  int local = 0;
  void* pointer = &local;
  EXPECT_EQ(Formatted("%p", pointer), Oracle("%p", pointer));
  EXPECT_EQ(Formatted("%#p", pointer), Oracle("%#p", pointer));
  // Runtime libraries differ in how they print a null pointer, so the expected text is fixed here
  // instead of taken from Oracle.
  EXPECT_EQ(Formatted("%p", static_cast<void*>(nullptr)), "(null)");
}

TEST(Format, TextCharactersAndNewlines) {
  struct Case {
    std::string actual;
    std::string expected;
  };
  const char16_t wide[] = u"w\u00e9";
  // A "\r" is put before a newline even if one is already there, which is why "\r\n" comes out
  // with two. "%c" keeps the low byte only, so 0x141 prints as 0x41, "A". "%S" takes UTF-16 text
  // and writes it here as UTF-8.
  const Case cases[] = {
      {Formatted("a\nb"), "a\r\nb"},
      {Formatted("x\n"), "x\r\n"},
      {Formatted("\r\n"), "\r\r\n"},
      {Formatted("100%%"), "100%"},
      {Formatted("%5s", "ab"), "   ab"},
      {Formatted("%-5s|", "ab"), "ab   |"},
      {Formatted("%.1s", "ab"), "a"},
      {Formatted("%.5s", "ab"), "ab"},
      {Formatted("%s", static_cast<const char*>(nullptr)), "(null)"},
      {Formatted("%S|%3S", wide, u"x"), "w\xc3\xa9|  x"},
      {Formatted("%S", static_cast<const char16_t*>(nullptr)), "(null)"},
      {Formatted("%c", 0x141), "A"},
      {Formatted("%s", "caf\xc3\xa9"), "caf\xc3\xa9"},  // a UTF-8 appender copies 8-bit text unchanged
      {Formatted("%20s", "ab"), std::string(18, ' ') + "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, WideCharacterGoesIntoUTF16Unchanged) {
  AutoReleasePoolScope pool;
  kadrel::impl::UTF16BuilderT<255> out;
  // The same argument goes through both conversions: "%C" keeps the whole unit 0x141, while "%c"
  // cuts it to 0x41 even though the target could hold more.
  kadrel::util::Format(&out, "%C%c", 0x141, 0x141);
  ASSERT_EQ(out.Length(), 2);
  EXPECT_EQ(out.Chars()[0], 0x141);
  EXPECT_EQ(out.Chars()[1], 0x41);
}

TEST(Format, ObjectsPrintTheirDescriptionAndClassName) {
  AutoReleasePoolScope pool;
  kadrel::data::MutableString* text = kadrel::data::MutableString::New(0);
  text->InsertWideCString(0, u"hello");
  EXPECT_EQ(Formatted("%@", static_cast<kadrel::IZKType*>(text)), "hello");
  // "%&" prints the class of the object where "%@" prints its content, so the same string gives
  // two different texts.
  EXPECT_EQ(Formatted("%&", static_cast<kadrel::IZKType*>(text)), "kadrel::data::MutableString");
  EXPECT_EQ(Formatted("%@|%&", static_cast<kadrel::IZKType*>(nullptr), static_cast<kadrel::IZKType*>(nullptr)),
            "(null)|(null)");
  // The default description: class name and the alternate pointer form.
  kadrel::ZKRef<kadrel::data::DataWrapper> plain;
  kadrel::data::DataWrapper::Create(plain.Out(), nullptr, 0, kadrel::base::Malloc::Instance());
  const kadrel::IZKType* object = plain.Get();
  EXPECT_EQ(Formatted("%@", object),
            "<kadrel::data::DataWrapper " + Oracle("%#p", object) + "> { length = 0, bytes = 0x}");
}

TEST(Format, RefusedConversions) {
  EXPECT_EQ(ErrorOf("%*d"), "'*' not supported as field width");
  EXPECT_EQ(ErrorOf("%.*d"), "'*' not supported as field precision");
  EXPECT_EQ(ErrorOf("%k"), "Invalid format spec");
  EXPECT_EQ(ErrorOf("%Lf"), "Invalid format spec");
  EXPECT_EQ(ErrorOf("%zd"), "Invalid format spec");
  EXPECT_EQ(ErrorOf("%I64d"), "Invalid format spec");
  EXPECT_EQ(ErrorOf("%"), "Invalid format spec");
  // The zeros are repeated "0" flags before a width of 1, so only the length of the conversion is
  // at fault. The count runs from the percent sign to the letter "d", both included.
  EXPECT_EQ(ErrorOf("%-+ #000000001d"), "Invalid format spec");            // 15 characters
  EXPECT_EQ(Formatted("%-+ #00000001d", 1), Oracle("%-+ #00000001d", 1));  // 14 characters are accepted
}

}  // namespace
