/*
 * Checks a pool of fixed-size blocks cut from slabs, built from a block size in bytes and a number
 * of blocks per slab. Blocks are filled with a value of their owner's, so that any overlap shows
 * up when they are read back, and SlabCount tells when slabs are taken and given back. Under
 * AddressSanitizer the blocks come from the heap, so checks of slab counts and address reuse are
 * left out there. Each test frees its blocks before its pool goes out of scope.
 */
#include "kadrel/base/SlabPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "kadrel/base/HeapChecks.h"

namespace {

using kadrel::base::SlabPool;

bool HeapOnly() { return kadrel::base::kHeapChecked; }

TEST(SlabPoolTest, BlocksAreAlignedApartAndWritable) {
  SlabPool pool(100, 4);
  std::vector<unsigned char*> blocks;
  // Ten blocks at four per slab take more than one slab, so the checks also cover neighbours from
  // different slabs.
  for (int i = 0; i < 10; ++i) {
    auto* block = static_cast<unsigned char*>(pool.Allocate());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memset(block, i, 100);
    blocks.push_back(block);
  }
  std::vector<unsigned char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(sorted[i] - sorted[i - 1], 100);
  // No block was written over by another.
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(std::all_of(blocks[i], blocks[i] + 100, [&](unsigned char c) { return c == i; })) << i;
  for (unsigned char* block : blocks) pool.Free(block);
  pool.Free(nullptr);
}

TEST(SlabPoolTest, SlabsGoBackWithTheirLastBlockAndFreedBlocksAreReused) {
  if (HeapOnly()) GTEST_SKIP() << "blocks come from the heap under AddressSanitizer";
  SlabPool pool(64, 4);
  std::vector<void*> blocks;
  for (int i = 0; i < 9; ++i) blocks.push_back(pool.Allocate());
  // Nine blocks at four per slab fill two slabs and start a third.
  EXPECT_EQ(pool.SlabCount(), 3u);
  // Made one after another, the blocks of a slab lie side by side.
  EXPECT_LT(static_cast<char*>(blocks[1]) - static_cast<char*>(blocks[0]), 128);

  // A block freed from a full slab is the next one handed out.
  void* freed = blocks[1];
  pool.Free(freed);
  EXPECT_EQ(pool.Allocate(), freed);

  // The first four blocks are the whole first slab, so the count falls from 3 to 2. The rest
  // empties the other two slabs.
  for (int i = 0; i < 4; ++i) pool.Free(blocks[static_cast<size_t>(i)]);
  EXPECT_EQ(pool.SlabCount(), 2u);
  for (size_t i = 4; i < blocks.size(); ++i) pool.Free(blocks[i]);
  EXPECT_EQ(pool.SlabCount(), 0u);
}

TEST(SlabPoolTest, ThreadsShareOnePool) {
  SlabPool pool(48, 8);
  constexpr int kThreads = 4;
  constexpr int kBlocks = 500;
  std::vector<std::vector<void*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) {
        void* block = pool.Allocate();
        std::memset(block, t, 48);
        // No lock is needed: the outer vector has its final size before the threads start, and
        // each thread changes only its own inner one.
        made[static_cast<size_t>(t)].push_back(block);
        // Some are freed at once, from the thread that made them.
        if (i % 3 == 0) {
          // Of 500 blocks, the 167 whose index divides by 3 are freed here and 333 are kept, which
          // leaves 1332 over the four threads.
          pool.Free(made[static_cast<size_t>(t)].back());
          made[static_cast<size_t>(t)].pop_back();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<void*> distinct;
  for (int t = 0; t < kThreads; ++t) {
    for (void* block : made[static_cast<size_t>(t)]) {
      // The insert fails if two blocks still in use share an address.
      EXPECT_TRUE(distinct.insert(block).second);
      auto* bytes = static_cast<unsigned char*>(block);
      EXPECT_TRUE(std::all_of(bytes, bytes + 48, [&](unsigned char c) { return c == t; }));
    }
  }
  // The rest are freed from other threads than their makers'.
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread frees its neighbour's list, with thread 3 taking that of thread 0, so every
      // list is freed exactly once.
      for (void* block : made[static_cast<size_t>((t + 1) % kThreads)]) pool.Free(block);
    });
  for (std::thread& thread : threads) thread.join();
  if (!HeapOnly()) {
    EXPECT_EQ(pool.SlabCount(), 0u);
  }
}

}  // namespace
