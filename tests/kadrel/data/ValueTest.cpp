/*
 * Pins the value classes: numbers, booleans, nil, byte data and dates. Much of it concerns edges
 * where representations meet: doubles outside the integer ranges, numbers of different classes
 * that are equal and so must hash alike, and data whose class depends on its size. Comparing two
 * object pointers with EXPECT_EQ checks for a shared instance, while Equals checks the value.
 * Objects from Create and Clone are held in a ZKRef, and other factory results are used without a
 * release.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "CollectionTestSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Bool.h"
#include "kadrel/data/Data.h"
#include "kadrel/data/DataWrapper.h"
#include "kadrel/data/Double.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/MutableData.h"
#include "kadrel/data/Nil.h"
#include "kadrel/data/Uint.h"
#include "kadrel/util/Date.h"

namespace kadrel::test {
namespace {

using namespace kadrel::data;

using ValueTest = PoolTest;

TEST_F(ValueTest, DoubleFactoryAndConversions) {
  // Pointer comparison: a zero double becomes the very object that Int gives for 0. Negative zero
  // does too and loses its sign, hence the text "0".
  EXPECT_EQ(Double::FromDouble(0.0), Int::FromInt32(0));
  EXPECT_EQ(Double::FromDouble(-0.0), Int::FromInt32(0));
  EXPECT_FALSE(Double::FromDouble(-0.0)->IsDouble());
  EXPECT_EQ(Text(Double::FromDouble(-0.0)), "0");
  IZKNumber* half = Double::FromDouble(-2.5);
  // A double counts as neither signed nor unsigned, even when its value is negative.
  EXPECT_TRUE(half->IsDouble() && half->Is64Bit() && !half->IsSigned() && !half->IsUnsigned());
  EXPECT_EQ(Text(half), "-2.500000");
  // Conversion truncates toward zero, so -2.5 gives -2; as an unsigned 32-bit value that wraps to
  // 2^32 - 2.
  EXPECT_EQ(half->Int(), -2);
  EXPECT_EQ(half->Int64(), -2);
  EXPECT_EQ(half->Uint(), 0xFFFFFFFEu);

  struct Case {
    double value;
    int32_t asInt;
    int64_t asInt64;
    uint64_t asUint64;
  };
  // C++ leaves an out-of-range cast from double to integer undefined, so these rows pin definite
  // results. Overflow and NaN give the minimum of the signed type: 3e9 is too big for 32 bits but
  // fits 64. 2^63 is the first value past int64 yet exact as uint64, and 2^64 - 2048 is the
  // largest double below 2^64. 2147483647.9 truncates to a value that still fits.
  const Case cases[] = {
      {3e9, INT32_MIN, 3000000000LL, 3000000000ULL},
      {-3e9, INT32_MIN, -3000000000LL, static_cast<uint64_t>(-3000000000LL)},
      {9223372036854775808.0, INT32_MIN, INT64_MIN, 9223372036854775808ULL},
      {18446744073709549568.0, INT32_MIN, INT64_MIN, 18446744073709549568ULL},
      {std::nan(""), INT32_MIN, INT64_MIN, 9223372036854775808ULL},
      {2147483647.9, 2147483647, 2147483647, 2147483647},
  };
  for (const Case& c : cases) {
    IZKNumber* number = Double::FromDouble(c.value);
    EXPECT_EQ(number->Int(), c.asInt) << c.value;
    EXPECT_EQ(number->Int64(), c.asInt64) << c.value;
    EXPECT_EQ(number->Uint64(), c.asUint64) << c.value;
  }
}

TEST_F(ValueTest, EqualNumbersHashAlike) {
  // Pairs that the equality rule makes equal; each pair must hash alike, and the hashes of the
  // small ones stay the magnitude's low 32 bits.
  struct Case {
    IZKNumber* first;
    IZKNumber* second;
  };
  // Equality across classes goes by bits or by double value: -1 equals UINT64_MAX because they
  // share the same 64 bits, and 2^53 + 1 equals 2^53 because it rounds to it as a double.
  const Case cases[] = {
      {Int::FromInt32(3), Double::FromDouble(3.0)},
      {Int::FromInt32(-5), Double::FromDouble(-5.0)},
      {Int::FromInt32(-1), Uint::FromUint64(UINT64_MAX)},
      {Int::FromInt64(4294967294LL), Double::FromDouble(4294967294.0)},
      {Int::FromInt64(4294967295LL), Double::FromDouble(4294967295.0)},
      {Uint::FromUint32(4294967295u), Double::FromDouble(4294967295.0)},
      {Int::FromInt64(4294967296LL), Double::FromDouble(4294967296.0)},
      {Int::FromInt64(-4294967296LL), Double::FromDouble(-4294967296.0)},
      {Int::FromInt64(9007199254740993LL), Double::FromDouble(9007199254740992.0)},  // equal as doubles
      {Int::FromInt64(INT64_MAX), Double::FromDouble(9223372036854775808.0)},
      {Int::FromInt64(INT64_MIN), Double::FromDouble(-9223372036854775808.0)},
      {Uint::FromUint64(1ULL << 40), Double::FromDouble(1099511627776.0)},
      {Uint::FromUint64(1ULL << 40), Int::FromInt64(1LL << 40)},
      {Double::FromDouble(std::nan("")), Double::FromDouble(-std::nan(""))},
  };
  for (const Case& c : cases) {
    // Both directions are checked, since each may run a different class's Equals.
    EXPECT_TRUE(c.first->Equals(c.second)) << Text(c.first) << " / " << Text(c.second);
    EXPECT_TRUE(c.second->Equals(c.first)) << Text(c.first) << " / " << Text(c.second);
    EXPECT_EQ(c.first->Hash(), c.second->Hash()) << Text(c.first) << " / " << Text(c.second);
  }
  // Below 4294967295 the hashes are exactly the magnitude's low bits, as before.
  EXPECT_EQ(Int::FromInt32(-5)->Hash(), 5u);
  EXPECT_EQ(Int::FromInt64(4294967294LL)->Hash(), 4294967294u);
  // Follows from the equality with -1, whose magnitude is 1.
  EXPECT_EQ(Uint::FromUint64(UINT64_MAX)->Hash(), 1u);
  // The whole part 2 is added to the scaled fraction: 0.5 * 4294967295 = 2147483647.5, cut to
  // 2147483647.
  EXPECT_EQ(Double::FromDouble(2.5)->Hash(), 2u + 2147483647u);
  EXPECT_EQ(Double::FromDouble(std::numeric_limits<double>::infinity())->Hash(), 0u);
  EXPECT_EQ(Double::FromDouble(std::nan(""))->Hash(), 0u);
  // From there on, the double's hash of the magnitude: 4294967295 and 2 * 4294967295 give 0.
  EXPECT_EQ(Int::FromInt64(4294967295LL)->Hash(), 0u);
  EXPECT_EQ(Int::FromInt64(-8589934590LL)->Hash(), 0u);
  // One past 4294967295 leaves 1, as a remainder by that number would.
  EXPECT_EQ(Int::FromInt64(4294967296LL)->Hash(), 1u);
  // The magnitude 2^63 does not fit int64, so negating the value in that type would overflow.
  EXPECT_EQ(Int::FromInt64(INT64_MIN)->Hash(), Double::FromDouble(9223372036854775808.0)->Hash());
}

TEST_F(ValueTest, Is64BitAnswers) {
  // The value decides, not the factory: 2^32 needs 64 bits, while 2^32 - 1 from the same factory
  // does not. For doubles the answer is true even for 1.0.
  EXPECT_TRUE(Uint::FromUint64(4294967296ULL)->Is64Bit());
  EXPECT_FALSE(Uint::FromUint64(4294967295ULL)->Is64Bit());
  EXPECT_FALSE(Int::FromInt32(INT32_MIN)->Is64Bit());
  EXPECT_TRUE(Int::FromInt64(2147483648LL)->Is64Bit());
  EXPECT_TRUE(Double::FromDouble(1.0)->Is64Bit());
}

TEST_F(ValueTest, BooleansAndNil) {
  // 0x100 has a zero low byte and counts as false although the whole number is nonzero.
  EXPECT_EQ(Bool::FromBool(0x100), Bool::False());
  EXPECT_EQ(Bool::FromBool(2), Bool::True());
  EXPECT_TRUE(Bool::True()->Value());
  EXPECT_EQ(Text(Bool::True()), "true");
  EXPECT_EQ(Text(Bool::False()), "false");
  EXPECT_EQ(Text(Nil::Instance()), "null");
  EXPECT_EQ(IZKType::RetainCount(Bool::True()), 666);
  EXPECT_EQ(IZKType::RetainCount(Nil::Instance()), 666);
  // Releasing the shared instance must leave its count unchanged.
  IZKType::Release(Nil::Instance());
  EXPECT_EQ(IZKType::RetainCount(Nil::Instance()), 666);
  EXPECT_FALSE(Bool::True()->Equals(Bool::False()));
  EXPECT_FALSE(Nil::Instance()->Equals(Int::FromInt32(0)));
}

TEST_F(ValueTest, DataCopiesDescribeAndHash) {
  unsigned char bytes[30];
  for (int i = 0; i < 30; ++i) bytes[i] = static_cast<unsigned char>(i);
  ZKRef<IZKData> data(Data::Create(bytes, 30));
  EXPECT_NE(dynamic_cast<Data*>(data.Get()), nullptr);
  const std::string text = Text(data.Get());
  // Long data is shortened to its first 16 and last 8 bytes, so 0x10 to 0x15 are left out here.
  // The search starts at the closing bracket, so what precedes it is not pinned.
  EXPECT_NE(text.find("> { length = 30, bytes = 0x000102030405060708090a0b0c0d0e0f ... 161718191a1b1c1d}"),
            std::string::npos)
      << text;
  ZKRef<IZKData> small(Data::Create("ab", 2));
  EXPECT_NE(Text(small.Get()).find("{ length = 2, bytes = 0x6162}"), std::string::npos);
  // The hash shifts by 4 bits and adds the next byte: 0x610 + 0x62 = 0x672.
  EXPECT_EQ(small->Hash(), (0x61u << 4) + 0x62u);

  // New(2) sets the length as well as making room, so two bytes can be written at once.
  MutableData* growing = MutableData::New(2);
  std::memcpy(growing->MutableBytes(), "ab", 2);
  EXPECT_TRUE(growing->Equals(small.Get()));
  EXPECT_TRUE(small->Equals(growing));
  EXPECT_EQ(growing->Hash(), small->Hash());

  std::string large(200000, 'x');
  ZKRef<IZKData> paged(Data::Create(large.data(), static_cast<int64_t>(large.size())));
  // The same Create call returns another class for large input, so callers must rely on IZKData
  // only.
  EXPECT_NE(dynamic_cast<DataWrapper*>(paged.Get()), nullptr);
  EXPECT_EQ(paged->Length(), 200000);
  EXPECT_EQ(std::memcmp(paged->Bytes(), large.data(), large.size()), 0);

  EXPECT_THROW(Data::Create(bytes, -1), base::ZKIllegalArgument);
  EXPECT_THROW(Data::Create(nullptr, 1), base::ZKNullPtr);
  // A null pointer is accepted when the length is 0; with length 1 it raises.
  ZKRef<IZKData> empty(Data::Create(nullptr, 0));
  EXPECT_EQ(empty->Length(), 0);
}

TEST_F(ValueTest, MutableDataGrowsAndShrinksByPowersOfTwo) {
  MutableData* data = MutableData::New();
  EXPECT_EQ(data->Capacity(), 0);
  // Capacity is the smallest power of two that holds the length, at least 16, and 0 for no bytes.
  // So 70 keeps 128, as 64 would be too small, while 60 drops to 64.
  data->SetLength(1);
  EXPECT_EQ(data->Capacity(), 16);
  data->SetLength(0);
  EXPECT_EQ(data->Capacity(), 0);
  data->SetLength(100);
  EXPECT_EQ(data->Capacity(), 128);
  static_cast<char*>(data->MutableBytes())[99] = 'z';
  data->SetLength(70);
  EXPECT_EQ(data->Capacity(), 128);
  data->SetLength(60);
  EXPECT_EQ(data->Capacity(), 64);
  data->SetLength(80);
  EXPECT_EQ(static_cast<const char*>(data->Bytes())[79], 0);  // grown bytes are zero
  EXPECT_THROW(data->SetLength(-1), base::ZKIllegalArgument);
  EXPECT_THROW(MutableData::New(-1), base::ZKIllegalArgument);

  MutableData* text = MutableData::New(3);
  std::memcpy(text->MutableBytes(), "a\0b", 3);
  // The copy keeps the inner zero byte and adds a terminator, four bytes in all. The caller owns
  // it and frees it with std::free.
  char* copy = text->CopyCString();
  EXPECT_EQ(std::memcmp(copy, "a\0b\0", 4), 0);
  std::free(copy);
  char buffer[3];
  text->GetBytes(buffer);
  EXPECT_EQ(std::memcmp(buffer, "a\0b", 3), 0);
  EXPECT_THROW(text->GetBytes(nullptr), base::ZKNullPtr);
  ZKRef<IZKData> frozen(text->Clone());
  EXPECT_TRUE(frozen->Equals(text));
  // Cloning mutable data gives an immutable copy; cloning that returns the same object.
  ZKRef<IZKData> same(frozen->Clone());
  EXPECT_EQ(same.Get(), frozen.Get());
}

TEST_F(ValueTest, Dates) {
  // Halves of a millisecond round away from zero: -1000.5 gives -1001 and 1000.5 gives 1001.
  EXPECT_EQ(util::Date::FromSeconds(-1.0005)->Milliseconds(), -1001);
  EXPECT_EQ(util::Date::FromSeconds(1.0005)->Milliseconds(), 1001);
  // The fraction is dropped and the low 32 bits are kept, which are 0 for 2^32.
  EXPECT_EQ(util::Date::FromSeconds(4294967296.5)->Hash(), 0u);
  EXPECT_EQ(util::Date::FromSeconds(7.9)->Hash(), 7u);
  EXPECT_TRUE(util::Date::FromSeconds(5)->Equals(util::Date::FromSeconds(5)));
  EXPECT_FALSE(util::Date::FromSeconds(std::nan(""))->Equals(util::Date::FromSeconds(std::nan(""))));
  EXPECT_TRUE(util::Date::FromSeconds(6)->Compare(util::Date::FromSeconds(5)));
  // Compare is a strict "later than", so equal dates give false.
  EXPECT_FALSE(util::Date::FromSeconds(5)->Compare(util::Date::FromSeconds(5)));
  EXPECT_THROW(util::Date::FromSeconds(5)->Compare(nullptr), base::ZKNullPtr);
  // The local-time text of the runtime library, 24 characters, without its line end.
  const std::string text = Text(util::Date::FromSeconds(86400.0 * (365 + 180)));  // mid-1971 in any zone
  // A fatal check, because substr(20) would throw on a shorter text.
  ASSERT_EQ(text.size(), 24u) << text;
  EXPECT_EQ(text.substr(20), "1971");
  // A time before 1970 has no text here and gives an empty string.
  EXPECT_EQ(Text(util::Date::FromSeconds(-5)), "");
}

}  // namespace
}  // namespace kadrel::test
