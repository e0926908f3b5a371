/*
 * Checks the number classes, the byte container and the allocators beneath it. The number tests
 * compare values across signed and unsigned classes and at the edges of 32 and 64 bits. The
 * container tests follow ownership: a wrapper takes over a block together with the allocator that
 * made it, and gives the block back to that allocator when the wrapper itself is released. Objects
 * made by the factories belong to the open autorelease pool, so a pool scope comes before them and
 * its end is when they are let go.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/CheckedAlloc.h"
#include "kadrel/base/Malloc.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/WinVMAlloc.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/DataWrapper.h"
#include "kadrel/data/IZKString.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/Uint.h"
#include "kadrel/impl/ZKLiteralCache.h"
#include "kadrel/win32/LocalAllocator.h"

namespace {

using kadrel::IZKType;
using kadrel::ZKRef;
using kadrel::base::AutoReleasePoolScope;
using kadrel::data::DataWrapper;
using kadrel::data::Int;
using kadrel::data::IZKNumber;
using kadrel::data::Uint;

std::string Described(const IZKType* object) { return kadrel::data::DescribeToString(object)->UTF8String(); }

// Counts what it frees, so a test sees the bytes go back to their own allocator.
class CountingAllocator : public kadrel::base::IZKAllocator {
 public:
  void* Allocate(size_t bytes) override { return kadrel::base::CheckedCalloc(bytes); }
  // Only this path raises the counter. Releasing a block through Reallocate with size zero would
  // leave it unchanged, so the count shows that the wrapper called Free.
  void Free(void* memory) override {
    ++freed;
    kadrel::base::CheckedRealloc(memory, 0);
  }
  void* Reallocate(void* memory, size_t bytes) override { return kadrel::base::CheckedRealloc(memory, bytes); }
  int freed = 0;
};

TEST(Number, EqualityAcrossClassesAndHash) {
  AutoReleasePoolScope pool;
  const IZKNumber* minusOne = Int::FromInt32(-1);
  const IZKNumber* allOnes = Uint::FromUint64(18446744073709551615ull);
  // Both objects hold the same 64 bits. They are equal across classes, so their hashes have to
  // agree or hashed collections could not find one by the other.
  EXPECT_TRUE(minusOne->Equals(allOnes));
  EXPECT_EQ(minusOne->Hash(), allOnes->Hash());
  // A negative value does not hash to its bit pattern: -5 gives 5 and not 4294967291.
  EXPECT_EQ(Int::FromInt64(-5)->Hash(), 5u);
  EXPECT_TRUE(Int::FromInt64(1000)->Equals(Uint::FromUint64(1000)));
  EXPECT_FALSE(Int::FromInt64(1000)->Equals(Int::FromInt64(1001)));
  EXPECT_FALSE(Int::FromInt64(1)->Equals(KADREL_LITERAL("1")));
}

TEST(Number, AnswersAndWidth) {
  AutoReleasePoolScope pool;
  const IZKNumber* big = Uint::FromUint64(4294967296ull);
  EXPECT_TRUE(big->Is64Bit());
  // Width is judged by value and class. 4294967295 still fits 32 unsigned bits, while a signed
  // 2147483648 is one above the signed limit and counts as 64-bit.
  EXPECT_FALSE(static_cast<const IZKNumber*>(Uint::FromUint64(4294967295ull))->Is64Bit());
  EXPECT_FALSE(static_cast<const IZKNumber*>(Int::FromInt64(-2147483648LL))->Is64Bit());
  EXPECT_TRUE(static_cast<const IZKNumber*>(Int::FromInt64(2147483648LL))->Is64Bit());
  const IZKNumber* negative = Int::FromInt64(-3);
  EXPECT_EQ(negative->Int(), -3);
  // Unsigned reads wrap: -3 becomes 2^32 - 3 at 32 bits and 2^64 - 3 at 64 bits.
  EXPECT_EQ(negative->Uint(), 4294967293u);
  EXPECT_EQ(negative->Uint64(), 18446744073709551613ull);
  EXPECT_DOUBLE_EQ(negative->Double(), -3.0);
  EXPECT_TRUE(negative->IsSigned());
  EXPECT_FALSE(negative->IsDouble());
  EXPECT_TRUE(big->IsUnsigned());
  // Int keeps the low 32 bits, and those of 2^32 are all zero.
  EXPECT_EQ(big->Int(), 0);
  // The smallest value is written as a subtraction because C++ reads the digits before the minus
  // sign, and 9223372036854775808 alone does not fit a signed 64-bit type.
  EXPECT_EQ(Described(Int::FromInt64(-9223372036854775807LL - 1)), "-9223372036854775808");
  EXPECT_EQ(Described(Uint::FromUint64(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(IZKType::RetainCount(Int::FromInt64(10)), 1) << "only -1 to 9 are pre-built";
}

TEST(DataWrapper, GivesItsBytesBackToTheirAllocator) {
  // The reference takes over the count that new starts with, which is why the count is 2 with the
  // wrapper alive and 1 after it is gone.
  ZKRef<CountingAllocator> allocator(new CountingAllocator);
  {
    // The inner block closes the pool before the checks below it. The pool's end releases the
    // wrapper, which frees the bytes and then no longer holds the allocator.
    AutoReleasePoolScope pool;
    void* bytes = kadrel::base::AllocateAutoreleased(64, allocator.Get());
    EXPECT_EQ(static_cast<unsigned char*>(bytes)[63], 0) << "zero-filled";
    EXPECT_EQ(IZKType::RetainCount(allocator.Get()), 2) << "the wrapper retains its allocator";
    EXPECT_EQ(allocator->freed, 0);
  }
  EXPECT_EQ(allocator->freed, 1);
  EXPECT_EQ(IZKType::RetainCount(allocator.Get()), 1);
  EXPECT_THROW(kadrel::base::AllocateAutoreleased(1, nullptr), kadrel::base::ZKNullPtr);
}

TEST(DataWrapper, EqualityHashAndDescription) {
  AutoReleasePoolScope pool;
  auto* malloc = kadrel::base::Malloc::Instance();
  auto make = [malloc](const char* text, size_t length) {
    // The bytes are copied into a block from the same allocator that is passed to the wrapper,
    // because the wrapper will free them there; a string literal could not be freed.
    void* bytes = malloc->Allocate(length);
    std::memcpy(bytes, text, length);
    return DataWrapper::New(bytes, static_cast<int64_t>(length), malloc);
  };
  DataWrapper* a = make("abc", 3);
  DataWrapper* b = make("abc", 3);
  EXPECT_TRUE(a->Equals(b));
  EXPECT_EQ(a->Hash(), b->Hash());
  EXPECT_FALSE(a->Equals(make("abd", 3)));
  EXPECT_EQ(make("a", 1)->Hash(), 0x61u);
  // Each byte is added after multiplying the hash so far by 16, so "ab" gives 97 * 16 + 98 = 1650.
  EXPECT_EQ(make("ab", 2)->Hash(), 0x61u * 16 + 0x62);
  EXPECT_THAT(Described(a),
              testing::MatchesRegex("<kadrel::data::DataWrapper 0x[0-9a-f]+> \\{ length = 3, bytes = 0x616263\\}"));
  unsigned char thirty[30];
  for (int i = 0; i < 30; ++i) thirty[i] = static_cast<unsigned char>(i);
  // Long data is shortened to its first 16 and last 8 bytes. Of these 30 bytes, 0x10 to 0x15 are
  // replaced by the dots.
  EXPECT_THAT(Described(make(reinterpret_cast<const char*>(thirty), 30)),
              testing::EndsWith("{ length = 30, bytes = 0x000102030405060708090a0b0c0d0e0f ... 161718191a1b1c1d}"));
  ZKRef<kadrel::data::IZKData> clone(a->Clone());
  EXPECT_EQ(clone.Get(), a);
  // The length is checked before the pointer: null with -1 reports a bad argument, and null with 1
  // reports a null pointer.
  EXPECT_THROW(DataWrapper::New(nullptr, -1, malloc), kadrel::base::ZKIllegalArgument);
  EXPECT_THROW(DataWrapper::New(nullptr, 1, malloc), kadrel::base::ZKNullPtr);
  // An allocator is required even when there are no bytes to free.
  EXPECT_THROW(DataWrapper::New(nullptr, 0, nullptr), kadrel::base::ZKNullPtr);
}

TEST(Allocators, RulesOfTheThreeAllocators) {
  kadrel::base::IZKAllocator* allocators[] = {kadrel::base::Malloc::Instance(),
                                              kadrel::win32::LocalAllocator::Instance(),
                                              kadrel::base::WinVMAlloc::Instance()};
  for (kadrel::base::IZKAllocator* allocator : allocators) {
    EXPECT_EQ(IZKType::RetainCount(allocator), 666);
    auto* bytes = static_cast<unsigned char*>(allocator->Allocate(100));
    ASSERT_NE(bytes, nullptr);
    // All three allocators hand out zero-filled memory, and callers may depend on it.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0);
    allocator->Free(bytes);
  }
  void* grown = kadrel::base::Malloc::Instance()->Reallocate(nullptr, 10);
  // A null block makes Reallocate allocate, and a size of zero makes it free and return null, so
  // no Free follows here.
  EXPECT_EQ(kadrel::base::Malloc::Instance()->Reallocate(grown, 0), nullptr);
  void* local = kadrel::win32::LocalAllocator::Instance()->Allocate(4);
  local = kadrel::win32::LocalAllocator::Instance()->Reallocate(local, 4000);
  // Growing from 4 to 4000 bytes must zero the added part as well, which the last byte shows.
  EXPECT_EQ(static_cast<unsigned char*>(local)[3999], 0);
  kadrel::win32::LocalAllocator::Instance()->Free(local);
  kadrel::base::WinVMAlloc::Instance()->Free(nullptr);
  kadrel::base::AutoReleasePoolScope pool;
  try {
    kadrel::base::WinVMAlloc::Instance()->Reallocate(nullptr, 1);
    // Reached only if no exception was thrown, which would otherwise let the test pass unnoticed.
    ADD_FAILURE();
  } catch (const kadrel::base::ZKUnsupportedOperation& error) {
    EXPECT_STREQ(error.Message()->UTF8String(), "kadrel::base::WinVMAlloc::Reallocate");
  }
}

}  // namespace
