#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kadrel/impl/ZKLiteralCache.h"

namespace {

using kadrel::impl::ZKLiteralCache;

TEST(LiteralCache, CountAfterLoadStaysWellBelowTheLimit) {
  // The cache is one budget for the whole library: what load interns must leave most of it.
  EXPECT_LT(ZKLiteralCache::Count(), ZKLiteralCache::kMaxEntries / 4);
}

using LiteralCacheDeathTest = testing::Test;

TEST_F(LiteralCacheDeathTest, The769thLiteralEndsTheProcess) {
  EXPECT_DEATH(
      {
        // Literal texts must live for the process: these are never freed.
        auto* texts = new std::vector<std::string>;
        texts->reserve(ZKLiteralCache::kMaxEntries + 1);
        int added = 0;
        while (ZKLiteralCache::Count() < ZKLiteralCache::kMaxEntries) {
          texts->push_back("literal-" + std::to_string(added++));
          ZKLiteralCache::Add(texts->back().c_str(), static_cast<int32_t>(texts->back().size()));
        }
        // The 768th is stored; a known text is still found.
        ZKLiteralCache::Add(texts->front().c_str(), static_cast<int32_t>(texts->front().size()));
        texts->push_back("one too many");
        ZKLiteralCache::Add(texts->back().c_str(), static_cast<int32_t>(texts->back().size()));
      },
      "Fatal error in kadrel::impl::ZKLiteralCache::Add\r\n - Literal Cache overrun!");
}

}  // namespace
