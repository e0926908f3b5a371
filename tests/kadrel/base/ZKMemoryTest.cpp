// Object memory: blocks a thread frees are kept for its next objects of their size.
#include "kadrel/base/ZKMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kadrel/base/HeapChecks.h"

namespace {

using kadrel::base::ZKMemory;

TEST(ZKMemoryTest, AKeptBlockOnlyServesRequestsItHolds) {
  for (size_t freed = 8; freed <= 300; ++freed) {
    void* block = ZKMemory::operator new(freed);
    std::memset(block, 0xab, freed);
    ZKMemory::operator delete(block);
    for (size_t asked = freed > 24 ? freed - 24 : 1; asked <= freed + 24; ++asked) {
      void* served = ZKMemory::operator new(asked);
      ASSERT_GE(malloc_usable_size(served), asked) << "freed " << freed << ", asked " << asked;
      ZKMemory::operator delete(served);
    }
  }
}

TEST(ZKMemoryTest, MemoryWithExtraIsZeroEvenWhenItWasUsedBefore) {
  auto* first = static_cast<unsigned char*>(ZKMemory::NewWithExtra(24, 72));
  const size_t usable = malloc_usable_size(first);
  std::memset(first, 0xff, usable);
  ZKMemory::operator delete(first);
  // The most that a block of this one's size is kept for, whatever the heap rounds to.
  const size_t bytes = (usable + 8) / 16 * 16 - 8;
  auto* second = static_cast<unsigned char*>(ZKMemory::NewWithExtra(24, bytes - 24));
  if (!kadrel::base::kHeapChecked) {
    EXPECT_EQ(second, first) << "the freed block was not reused";
  }
  EXPECT_TRUE(std::all_of(second, second + bytes, [](unsigned char c) { return c == 0; }));
  ZKMemory::operator delete(second);
}

TEST(ZKMemoryTest, AThreadGivesItsKeptBlocksBackWhenItEnds) {
  // Blocks of every kept size, made here and freed on a thread that then ends.
  const size_t freed = 64 * (16 + 256) / 2 * 16;
  const size_t start = mallinfo2().uordblks;
  std::vector<void*> blocks;
  blocks.reserve(64 * 16);
  for (int round = 0; round < 64; ++round)
    for (size_t bytes = 16; bytes <= 256; bytes += 16) blocks.push_back(ZKMemory::operator new(bytes));
  const size_t before = mallinfo2().uordblks;
  std::thread([&] {
    for (void* block : blocks) ZKMemory::operator delete(block);
  }).join();
  if (before < start + freed) GTEST_SKIP() << "this build's heap does not count its blocks in mallinfo2";
  // What stays in use is at most a few kilobytes of the thread's own, not the blocks it kept.
  EXPECT_LT(mallinfo2().uordblks + freed - 8192, before) << "in use before " << before;
}

}  // namespace
