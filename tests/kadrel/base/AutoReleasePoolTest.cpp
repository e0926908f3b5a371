#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kadrel/base/AutoReleasePool.h"
#include "kadrel/base/AutoReleasePoolScope.h"
#include "kadrel/base/IZKType.h"
#include "kadrel/thread/TLS.h"

namespace {

using kadrel::IZKType;
using kadrel::base::AutoReleasePool;
using kadrel::base::AutoReleasePoolScope;

// Records the order of destruction.
class Tracked : public IZKType {
 public:
  Tracked(std::vector<int>* order, int id) : m_order(order), m_id(id) {}
  ~Tracked() override { m_order->push_back(m_id); }
  int Id() const { return m_id; }

 private:
  std::vector<int>* m_order;
  int m_id;
};

// Its destructor makes a new object through an autoreleasing factory and uses it afterwards,
// as destructors that log or describe themselves do.
class MakesObjectWhenDestroyed : public IZKType {
 public:
  MakesObjectWhenDestroyed(std::vector<int>* order, int depth) : m_order(order), m_depth(depth) {}
  ~MakesObjectWhenDestroyed() override {
    if (m_depth > 0) {
      auto* made = IZKType::AutoRelease(new MakesObjectWhenDestroyed(m_order, m_depth - 1));
      m_order->push_back(made->m_depth);  // read after autorelease: must still be alive
    }
    m_order->push_back(-m_depth - 100);
  }

 private:
  std::vector<int>* m_order;
  int m_depth;
};

TEST(AutoReleasePool, AutoreleasedObjectsLiveUntilPop) {
  std::vector<int> order;
  {
    AutoReleasePoolScope pool;
    auto* tracked = IZKType::AutoRelease(new Tracked(&order, 1));
    EXPECT_EQ(IZKType::RetainCount(tracked), 1);
    EXPECT_TRUE(order.empty());
  }
  EXPECT_EQ(order, std::vector<int>{1});
}

TEST(AutoReleasePool, OneHeapBlockPer127AndNewestBlockReleasedFirst) {
  std::vector<int> order;
  {
    AutoReleasePoolScope pool;
    for (int i = 0; i < 128; ++i) IZKType::AutoRelease(new Tracked(&order, i));
    EXPECT_EQ(pool.Pool()->QueuedCount(), 128u);
  }
  ASSERT_EQ(order.size(), 128u);
  EXPECT_EQ(order[0], 127) << "the newest block's entry first";
  for (int i = 1; i < 128; ++i) EXPECT_EQ(order[i], i - 1) << "then the inline block in queued order";
}

TEST(AutoReleasePool, ObjectAutoreleasedDuringDrainIsQueuedAndReleasedBeforePopReturns) {
  std::vector<int> order;
  {
    AutoReleasePoolScope pool;
    IZKType::AutoRelease(new MakesObjectWhenDestroyed(&order, 3));
  }
  // Each object made in a destructor was read after its autorelease (depths 2, 1, 0) and then
  // released by a later round of the same drain.
  EXPECT_EQ(order, (std::vector<int>{2, -103, 1, -102, 0, -101, -100}));
}

TEST(AutoReleasePool, PopOfOuterPoolEndsInnerPoolFirst) {
  std::vector<int> order;
  AutoReleasePool* outer = AutoReleasePool::Push();
  IZKType::AutoRelease(new Tracked(&order, 1));
  AutoReleasePool::Push();
  IZKType::AutoRelease(new Tracked(&order, 2));
  outer->Pop();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(AutoReleasePool, DrainKeepsThePool) {
  std::vector<int> order;
  AutoReleasePoolScope pool;
  IZKType::AutoRelease(new Tracked(&order, 1));
  AutoReleasePool::Drain(pool.Pool());
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_EQ(AutoReleasePool::Current(), pool.Pool());
  IZKType::AutoRelease(new Tracked(&order, 2));
  EXPECT_EQ(order.size(), 1u);
}

TEST(AutoReleasePool, BottomPoolIsReusedAfterPop) {
  std::thread([] {
    AutoReleasePool* first = AutoReleasePool::Push();
    first->Pop();
    AutoReleasePool* second = AutoReleasePool::Push();
    EXPECT_EQ(first, second);
    AutoReleasePool* inner = AutoReleasePool::Push();
    EXPECT_NE(inner, second);
    inner->Pop();
    second->Pop();
  }).join();
}

// A popped inner pool is kept for the next push at its level and serves as a fresh one; the
// pools below and above it are unaffected.
TEST(AutoReleasePool, InnerPoolIsReusedForTheNextPushAtItsLevel) {
  std::vector<int> order;
  std::thread([&] {
    AutoReleasePool* bottom = AutoReleasePool::Push();
    AutoReleasePool* first = AutoReleasePool::Push();
    for (int i = 0; i < 200; ++i) IZKType::AutoRelease(new Tracked(&order, 1));
    first->Pop();
    EXPECT_EQ(order.size(), 200u);
    EXPECT_EQ(AutoReleasePool::Current(), bottom);
    AutoReleasePool* second = AutoReleasePool::Push();
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->QueuedCount(), 0u);
    IZKType::AutoRelease(new Tracked(&order, 2));
    AutoReleasePool* third = AutoReleasePool::Push();
    EXPECT_NE(third, second);
    IZKType::AutoRelease(new Tracked(&order, 3));
    second->Pop();
    EXPECT_EQ(AutoReleasePool::Current(), bottom);
    IZKType::AutoRelease(new Tracked(&order, 4));
    bottom->Pop();
  }).join();
  ASSERT_EQ(order.size(), 203u);
  EXPECT_EQ(std::vector<int>(order.begin() + 200, order.end()), (std::vector<int>{3, 2, 4}));
}

TEST(AutoReleasePool, WithoutAPoolTheObjectIsReturnedUntouched) {
  std::vector<int> order;
  Tracked* object = nullptr;
  std::thread([&] {
    object = new Tracked(&order, 7);
    EXPECT_EQ(IZKType::AutoRelease(object), object);
    EXPECT_EQ(IZKType::RetainCount(object), 1);
  }).join();
  EXPECT_TRUE(order.empty()) << "neither queued nor released";
  IZKType::Release(object);
  EXPECT_EQ(order, std::vector<int>{7});
}

TEST(AutoReleasePool, ThreadTheLibraryDidNotStartEndsItsPoolsAndRecord) {
  // The pools of a plain thread are ended when it ends, and its record freed (LeakSanitizer
  // checks the latter in the sanitizer build).
  std::vector<int> order;
  std::thread([&] {
    AutoReleasePool::Push();
    IZKType::AutoRelease(new Tracked(&order, 1));
    AutoReleasePool::Push();
    IZKType::AutoRelease(new Tracked(&order, 2));
    IZKType::AutoRelease(new MakesObjectWhenDestroyed(&order, 1));
  }).join();
  EXPECT_EQ(order, (std::vector<int>{2, 0, -101, -100, 1}));
}

TEST(AutoReleasePool, LibraryThreadsReleaseTheirRecordThemselves) {
  std::vector<int> order;
  std::thread([&] {
    AutoReleasePool::Push();
    IZKType::AutoRelease(new Tracked(&order, 1));
    kadrel::thread::TLS::ReleaseThreadRecord();
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(kadrel::thread::TLS::Peek(), nullptr);
  }).join();
  // The loading thread's record is static and stays.
  kadrel::thread::TLS::Record* record = kadrel::thread::TLS::Current();
  kadrel::thread::TLS::ReleaseThreadRecord();
  EXPECT_EQ(kadrel::thread::TLS::Current(), record);
}

}  // namespace
