/*
 * Checks reference counting on IZKType and on its holder ZKRef, plus the identity, hash and
 * description a class gets without overriding them. The probe class adds one to a counter owned by
 * the test when it is destroyed, which shows the step at which an object died. A new object starts
 * with one reference that belongs to its maker, and the Release that takes the last one runs the
 * destructor. ZKRef takes over that first reference on construction and in Reset, but adds one of
 * its own in ResetRetaining. The death tests cover misuse that ends the process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/base/Throw.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/StringFactories.h"
#include "kadrel/data/Uint.h"
#include "kadrel/impl/UTF8Builder.h"
#include "kadrel/util/Format.h"

namespace {

using kadrel::IZKType;
using kadrel::ZKRef;

class Counted : public IZKType {
 public:
  // The counter is borrowed and must outlive the object. It is atomic so that a last release on
  // another thread would still be counted correctly.
  explicit Counted(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
  ~Counted() override { ++*m_destroyed; }

 private:
  std::atomic<int>* m_destroyed;
};

class ThrowsWhenDestroyed : public IZKType {
 public:
  // Destructors are noexcept by default, and a throw would then call std::terminate before Release
  // could catch and report it.
  ~ThrowsWhenDestroyed() noexcept(false) override { kadrel::base::ThrowIllegalState("broken %s", "destructor"); }
};

// Throws something outside the library's own exception classes, which Release reports in a
// different form.
class ThrowsStandardWhenDestroyed : public IZKType {
 public:
  ~ThrowsStandardWhenDestroyed() noexcept(false) override { throw std::runtime_error("plain failure"); }
};

TEST(Object, RetainCountOfNewImmortalAndNull) {
  std::atomic<int> destroyed{0};
  auto* object = new Counted(&destroyed);
  EXPECT_EQ(IZKType::RetainCount(object), 1);
  IZKType::Retain(object);
  EXPECT_EQ(IZKType::RetainCount(object), 2);
  IZKType::Release(object);
  IZKType::Release(object);
  EXPECT_EQ(destroyed, 1);
  // Null counts as 0 references, and retaining or releasing it does nothing. Retain needs its type
  // spelled out because none can be deduced from nullptr.
  EXPECT_EQ(IZKType::RetainCount(nullptr), 0);
  IZKType::Retain<IZKType>(nullptr);
  IZKType::Release(nullptr);
}

TEST(Object, ImmortalObjectsIgnoreRetainAndRelease) {
  kadrel::data::Int* seven = kadrel::data::Int::FromInt32(7);
  EXPECT_EQ(seven, kadrel::data::Int::FromInt64(7)) << "small integers are pre-built";
  EXPECT_EQ(IZKType::RetainCount(seven), 666);
  // Five releases and one retain would move an ordinary count by minus four and destroy the object
  // on the way. Here the reported count stays at 666 and the value can still be read.
  for (int i = 0; i < 5; ++i) IZKType::Release(seven);
  IZKType::Retain(seven);
  EXPECT_EQ(IZKType::RetainCount(seven), 666);
  EXPECT_EQ(static_cast<const kadrel::data::IZKNumber*>(seven)->Int64(), 7);
  // The pre-built range is checked at both ends: -1 to 9 for Int, and 0 to 9 for Uint.
  for (int value = -1; value <= 9; ++value)
    EXPECT_EQ(IZKType::RetainCount(kadrel::data::Int::FromInt32(value)), 666) << value;
  for (uint32_t value = 0; value <= 9; ++value)
    EXPECT_EQ(IZKType::RetainCount(kadrel::data::Uint::FromUint32(value)), 666) << value;
}

TEST(Object, CountsAreAtomicAcrossThreads) {
  std::atomic<int> destroyed{0};
  auto* object = new Counted(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([object] {
      // The test's own reference keeps the count at 1 or more throughout, so no thread can destroy
      // the object; with eight threads it peaks at 9 at most. An update lost in the 160000 pairs
      // would leave a wrong count or destroy the object early.
      for (int i = 0; i < 20000; ++i) {
        IZKType::Retain(object);
        IZKType::Release(object);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(IZKType::RetainCount(object), 1);
  EXPECT_EQ(destroyed, 0);
  IZKType::Release(object);
  EXPECT_EQ(destroyed, 1);
}

TEST(Object, DefaultIdentityHashAndDescription) {
  std::atomic<int> destroyed{0};
  ZKRef<Counted> a(new Counted(&destroyed));
  ZKRef<Counted> b(new Counted(&destroyed));
  EXPECT_TRUE(a->Equals(a.Get()));
  EXPECT_FALSE(a->Equals(b.Get()));
  auto address = reinterpret_cast<uint64_t>(a.Get());
  // The hash folds the 64-bit address by XOR of its halves: 0x00007f1234567890 gives 0x00007f12 ^
  // 0x34567890 = 0x34560782.
  EXPECT_EQ(a->Hash(), static_cast<uint32_t>(address >> 32) ^ static_cast<uint32_t>(address));
  kadrel::impl::UTF8BuilderT<1023> text;
  a->Describe(&text);
  char expected[128];
  const char* alternatePointer = "<(anonymous namespace)::Counted %#p>";  // the runtime library's "%#p"
  std::snprintf(expected, sizeof(expected), alternatePointer, static_cast<void*>(a.Get()));
  EXPECT_EQ(std::string(text.Bytes(), text.Length()), expected);
}

TEST(Object, HolderReleasesOnEveryPath) {
  std::atomic<int> destroyed{0};
  {
    ZKRef<Counted> held(new Counted(&destroyed));
    // The move empties the source, so only one of the two holders releases the object at the end
    // of the scope.
    ZKRef<Counted> moved(std::move(held));
    EXPECT_EQ(held.Get(), nullptr);
    // Reset releases the object held so far, hence one destruction here and the second when the
    // scope ends.
    moved.Reset(new Counted(&destroyed));
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);
  try {
    // Stack unwinding runs the holder's destructor, which makes this the third destruction.
    ZKRef<Counted> held(new Counted(&destroyed));
    kadrel::base::ThrowNullPtr();
  } catch (...) {
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(Object, HolderRetainsWhatItIsLent) {
  std::atomic<int> destroyed{0};
  auto* lent = new Counted(&destroyed);
  {
    ZKRef<Counted> member;
    member.ResetRetaining(lent);
    EXPECT_EQ(IZKType::RetainCount(lent), 2);
    // Holding the same object again must not drop it on the way.
    member.ResetRetaining(member.Get());
    EXPECT_EQ(IZKType::RetainCount(lent), 2);
    // Retained hands out a reference that the caller owns and has to release; on an empty holder
    // it returns null.
    Counted* extra = member.Retained();
    EXPECT_EQ(IZKType::RetainCount(lent), 3);
    IZKType::Release(extra);
    member.ResetRetaining(nullptr);
    EXPECT_EQ(IZKType::RetainCount(lent), 1);
    EXPECT_EQ(member.Retained(), nullptr);
    // Held again so that the holder's destructor has a reference to give back, which takes the
    // count from 2 to 1.
    member.ResetRetaining(lent);
  }
  EXPECT_EQ(IZKType::RetainCount(lent), 1);
  IZKType::Release(lent);
  EXPECT_EQ(destroyed, 1);
}

using ObjectDeathTest = testing::Test;

TEST_F(ObjectDeathTest, DestructorThatThrowsDuringReleaseIsFatal) {
  EXPECT_DEATH(IZKType::Release(new ThrowsWhenDestroyed),
               "FATAL Fatal error in kadrel::IZKType::Release\r\n"
               "kadrel::base::ZKIllegalState: broken destructor\r\nTrace: ");
  EXPECT_DEATH(IZKType::Release(new ThrowsStandardWhenDestroyed),
               "Fatal error in kadrel::IZKType::Release\r\nstd::runtime_error - plain failure");
}

TEST_F(ObjectDeathTest, CountOverflowIsFatalInEveryBuild) {
  std::atomic<int> destroyed{0};
  auto* object = new Counted(&destroyed);
  // Reaching 2^31 - 1 references takes too long: the count (after the virtual-table pointer)
  // is set directly.
  reinterpret_cast<std::atomic<int32_t>*>(reinterpret_cast<char*>(object) + sizeof(void*))->store(INT32_MAX);
  EXPECT_DEATH(IZKType::Retain(object), "Fatal error in kadrel::IZKType::Retain\r\n - reference count overflow");
  // The failed Retain ran in the child process, so the count here is still INT32_MAX. It goes back
  // to 1 to let the Release below destroy the object.
  reinterpret_cast<std::atomic<int32_t>*>(reinterpret_cast<char*>(object) + sizeof(void*))->store(1);
  IZKType::Release(object);
}

#ifndef NDEBUG
TEST_F(ObjectDeathTest, DebugBuildsCatchReleaseBelowZeroAndRetainDuringDestruction) {
  std::atomic<int> destroyed{0};
  auto* object = new Counted(&destroyed);
  // Zero stands for an object whose last reference is gone: another Release would take the count
  // to -1, and a Retain would revive an object being destroyed.
  reinterpret_cast<std::atomic<int32_t>*>(reinterpret_cast<char*>(object) + sizeof(void*))->store(0);
  EXPECT_DEATH(IZKType::Release(object), "release below zero");
  EXPECT_DEATH(IZKType::Retain(object), "retain during destruction");
  reinterpret_cast<std::atomic<int32_t>*>(reinterpret_cast<char*>(object) + sizeof(void*))->store(1);
  IZKType::Release(object);
}
#endif

}  // namespace
