/*
 * Checks the hash map's behaviour: iteration order, growth, factories, cloning, null handling and
 * description text. Order is tested in two ways, against short tables worked out by hand and
 * against a small model that replays the same insertions and removals as the map. Most tests build
 * a map, change it through its public calls, then compare the keys in iteration order, the entry
 * count or the bucket count. Iteration order depends on the hash, the spreading, the bucket count
 * and the order of insertion together, so a change to one of them shows up here as a different
 * list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CollectionTestSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Double.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/Map.h"
#include "kadrel/data/MapIter.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/Uint.h"
#include "kadrel/impl/HashMap.h"

namespace kadrel::test {
namespace {

using data::Map;
using data::MutableMap;

// An independent model of the table: the string hash, the four-step spreading, sizing and
// doubling written out again from their definitions, so that the map's order is checked
// against arithmetic rather than against itself.
class MapModel {
 public:
  explicit MapModel(int32_t expected) {
    // The bucket count stays a power of two, because the bucket index is taken with a mask of size
    // minus one. For 6 expected keys, 6 / 0.75 is 8 and 8 buckets do; for 7, 9.33 is cut to 9 and
    // the count doubles to 16.
    size_t buckets = 8;
    while (static_cast<double>(buckets) < static_cast<double>(static_cast<int64_t>(expected / 0.75))) buckets *= 2;
    buckets_.resize(buckets);
  }

  static uint32_t StringHash(const std::u16string& text) {
    const auto n = static_cast<uint32_t>(text.size());
    // Above 16 units only the first eight and last eight are hashed, so long keys that differ just
    // in the middle collide unless their lengths differ. The length itself seeds the hash.
    std::u16string taken = n > 16 ? text.substr(0, 8) + text.substr(n - 8) : text;
    uint32_t h = n;
    for (char16_t unit : taken) h = h * 257u + unit;
    // The remainder keeps the shift below 32, since shifting a 32-bit value by its full width or
    // more is undefined in C++.
    return h + (h << (n % 32));
  }

  // Unsigned arithmetic wraps modulo 2^32, and the result depends on that. The order of the four
  // steps matters too, as each one works on the result of the step before.
  static uint32_t Spread(uint32_t h) {
    h = h + ~(h << 9);
    h = h ^ (h >> 14);
    h = h * 17u;
    return h ^ (h >> 10);
  }

  void Add(const std::u16string& key) {
    // The duplicate check comes before the growth check, so adding a key that is already there
    // neither moves it nor doubles a table that has reached its limit.
    for (auto& bucket : buckets_) {
      if (std::find(bucket.begin(), bucket.end(), key) != bucket.end()) return;
    }
    // Growth is decided before the new key goes in. With 8 buckets the limit is 6, so the seventh
    // distinct key doubles the table first and is then placed among 16 buckets.
    if (count_ >= static_cast<int64_t>(static_cast<double>(buckets_.size()) * 0.75)) {
      std::vector<std::vector<std::u16string>> grown(buckets_.size() * 2);
      for (auto& bucket : buckets_) {
        for (auto& moved : bucket) {
          // Doubling adds one bit to the mask, so a key stays at its index or moves up by the old
          // size. For "a" the spread hash 4278651290 gives bucket 2 of 8 and bucket 10 of 16.
          auto& target = grown[Spread(StringHash(moved)) & (grown.size() - 1)];
          // Chains are read front to back and each key is put at the front of its new chain, so
          // keys that stay together come out in reverse order.
          target.insert(target.begin(), moved);
        }
      }
      buckets_.swap(grown);
    }
    // The index is worked out after any growth, because the mask depends on the current number of
    // buckets.
    auto& bucket = buckets_[Spread(StringHash(key)) & (buckets_.size() - 1)];
    bucket.insert(bucket.begin(), key);
    ++count_;
  }

  // Removing an absent key changes nothing, and the bucket array never shrinks, so later keys are
  // still placed by the largest size reached.
  void Remove(const std::u16string& key) {
    for (auto& bucket : buckets_) {
      auto found = std::find(bucket.begin(), bucket.end(), key);
      if (found != bucket.end()) {
        bucket.erase(found);
        --count_;
      }
    }
  }

  std::vector<std::string> Order() const {
    std::vector<std::string> order;
    for (const auto& bucket : buckets_) {
      // Each unit is narrowed to one char, which keeps the text intact only for ASCII keys such as
      // the ones these tests use.
      for (const auto& key : bucket) order.emplace_back(key.begin(), key.end());
    }
    return order;
  }

  size_t BucketCount() const { return buckets_.size(); }

 private:
  std::vector<std::vector<std::u16string>> buckets_;
  // Number of distinct keys held, which must match the chains because the growth limit is compared
  // with it.
  int64_t count_ = 0;
};

using MapTest = PoolTest;

TEST_F(MapTest, IterationOrderMatchesHandWorkedTable) {
  // Orders worked out by hand from the hash, spreading and growth rules (bucket counts after
  // the last insertion in the second column).
  struct Case {
    std::vector<std::string> keys;
    int32_t buckets;
    std::vector<std::string> order;
  };
  // The first two cases differ by one key: six letters fit in 8 buckets, while the seventh forces
  // 16 and changes the order of the keys already there.
  const Case cases[] = {
      {{"a", "b", "c", "d", "e", "f"}, 8, {"e", "c", "a", "f", "b", "d"}},
      {{"a", "b", "c", "d", "e", "f", "g"}, 16, {"c", "g", "e", "a", "f", "b", "d"}},
      {{"menuId", "menuName"}, 8, {"menuName", "menuId"}},
      {{"appName", "appVersion", "appLocale", "appUILocale", "appId", "isAppOnline", "appSkinInfo"},
       16,
       {"appVersion", "appSkinInfo", "appLocale", "appName", "appUILocale", "appId", "isAppOnline"}},
      {{"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11", "k12", "k13"},
       32,
       {"k2", "k4", "k10", "k6", "k9", "k13", "k7", "k8", "k5", "k12", "k11", "k3", "k1"}},
  };
  for (const Case& c : cases) {
    MutableMap* map = MutableMap::New();
    for (const std::string& key : c.keys) map->Put(S(key.c_str()), S("v"));
    EXPECT_EQ(map->Table().BucketCount(), c.buckets) << c.keys.front();
    EXPECT_EQ(KeysInOrder(map), c.order) << c.keys.front();
  }
}

TEST_F(MapTest, SpreadingAndSizingConstants) {
  // h("a") = (1 * 257 + 97) * 3 = 1062; spread by hand: 4278651290.
  EXPECT_EQ(S("a")->Hash(), 1062u);
  // The constant pins the spreading in the real table, not just in the model, so an error made in
  // both would still be noticed.
  EXPECT_EQ(impl::HashMap::Spread(1062), 4278651290u);
  EXPECT_EQ(impl::HashMap::BucketCountFor(0), 8);
  // 6 and 12 are exactly three quarters of 8 and 16, so one more expected key in each case needs
  // the next power of two.
  EXPECT_EQ(impl::HashMap::BucketCountFor(6), 8);
  EXPECT_EQ(impl::HashMap::BucketCountFor(7), 16);
  EXPECT_EQ(impl::HashMap::BucketCountFor(12), 16);
  EXPECT_EQ(impl::HashMap::BucketCountFor(13), 32);
}

TEST_F(MapTest, GrowsAtTheSeventhAndThirteenthInsertion) {
  MutableMap* map = MutableMap::New();
  for (int i = 0; i < 13; ++i) {
    map->Put(S(("key" + std::to_string(i)).c_str()), S("v"));
    // The index i is one less than the number of insertions, so i = 6 is the seventh key and i =
    // 12 the thirteenth.
    const int32_t expected = i < 6 ? 8 : i < 12 ? 16 : 32;
    EXPECT_EQ(map->Table().BucketCount(), expected) << "after " << i + 1 << " insertions";
  }
}

TEST_F(MapTest, OrderFollowsReferenceModelThroughGrowthAndRemoval) {
  // A fixed seed makes each run repeat the same operations, so a failing round number can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    // Starting sizes from 0 to 39 cover tables that begin at 8, 16, 32 and 64 buckets.
    const int32_t expected = static_cast<int32_t>(random() % 40);
    MapModel model(expected);
    MutableMap* map = MutableMap::New(expected);
    std::vector<std::u16string> added;
    const int operations = 1 + static_cast<int>(random() % 300);
    for (int op = 0; op < operations; ++op) {
      if (!added.empty() && random() % 5 == 0) {
        // Keys stay in the list after removal and may be in it twice, so some removals aim at a
        // key that is already gone. Map and model must both ignore those.
        const std::u16string key = added[random() % added.size()];
        model.Remove(key);
        map->Remove(data::StringFromChars(key.data(), static_cast<int64_t>(key.size())));
        continue;
      }
      std::u16string key;
      // Lengths from 0 to 23 include the empty key and both sides of the 16-unit limit in the
      // hash.
      const size_t length = random() % 24;
      for (size_t i = 0; i < length; ++i) key.push_back(static_cast<char16_t>(u'a' + random() % 26));
      added.push_back(key);
      model.Add(key);
      // AddIfAbsent is the call that matches the model's Add, since both leave an existing key
      // where it is.
      map->AddIfAbsent(data::StringFromChars(key.data(), static_cast<int64_t>(key.size())), S("v"));
    }
    ASSERT_EQ(KeysInOrder(map), model.Order()) << "round " << round;
    ASSERT_EQ(static_cast<size_t>(map->Table().BucketCount()), model.BucketCount());

    // A clone is sized for the count and filled in the map's iteration order, so keys that
    // share a bucket come out of it in the opposite order.
    MapModel cloneModel(map->Count());
    for (const std::string& key : model.Order()) cloneModel.Add(std::u16string(key.begin(), key.end()));
    ZKRef<data::IZKMap> clone(map->Clone());
    ASSERT_EQ(KeysInOrder(clone.Get()), cloneModel.Order()) << "round " << round;
  }
}

TEST_F(MapTest, AddAbsentLeavesTheTableAsAddIfAbsentWould) {
  // Paths below one folder that agree in length and in their last eight units share one hash:
  // a single chain, reversed at every doubling.
  MapModel model(0);
  MutableMap* checked = MutableMap::New();
  MutableMap* unchecked = MutableMap::New();
  for (int i = 0; i < 100; ++i) {
    // The formatted paths have 47 characters, so they fit with their closing zero. They share the
    // opening "/folder/" and the ending "fest.xml", which are the only parts the hash reads.
    char name[64];
    std::snprintf(name, sizeof name, "/folder/extensions/bundle%03d/quaxo/manifest.xml", i);
    model.Add(std::u16string(name, name + std::strlen(name)));
    checked->AddIfAbsent(S(name), S("v"));
    // The loop number makes each path distinct, so the key is absent every time and both ways of
    // adding must build the same chain.
    unchecked->AddAbsent(S(name), S("v"));
  }
  EXPECT_EQ(S("/folder/extensions/bundle000/quaxo/manifest.xml")->Hash(),
            S("/folder/extensions/bundle099/quaxo/manifest.xml")->Hash());
  EXPECT_EQ(KeysInOrder(unchecked), model.Order());
  EXPECT_EQ(KeysInOrder(unchecked), KeysInOrder(checked));
  EXPECT_EQ(unchecked->Table().BucketCount(), checked->Table().BucketCount());
  EXPECT_NE(unchecked->Get(S("/folder/extensions/bundle042/quaxo/manifest.xml")), nullptr);
  EXPECT_THROW(unchecked->AddAbsent(nullptr, S("v")), base::ZKNullPtr);
  // The rejected null key must leave the count as it was.
  EXPECT_EQ(unchecked->Count(), 100);
}

TEST_F(MapTest, KeysInOneBucketIterateNewestFirst) {
  // A second key in the bucket of "a" (bucket 2 of 8), found with the model's arithmetic.
  std::vector<std::string> sameBucket;
  for (const char* candidate : {"b", "c", "ab", "ba", "ca", "bb", "x", "y", "zz", "q"}) {
    // The mask 7 fits a table of 8 buckets, which is what a new map has; two keys are too few to
    // make it grow and separate them.
    if ((MapModel::Spread(S(candidate)->Hash()) & 7) == (MapModel::Spread(S("a")->Hash()) & 7))
      sameBucket.push_back(candidate);
  }
  // Stops the test before the first element of an empty list is read.
  ASSERT_FALSE(sameBucket.empty());
  MutableMap* map = MutableMap::New();
  map->Put(S("a"), S("1"));
  map->Put(S(sameBucket[0].c_str()), S("2"));
  EXPECT_EQ(KeysInOrder(map), (std::vector<std::string>{sameBucket[0], "a"}));
}

TEST_F(MapTest, AddIfAbsentKeepsOldValueAndPutKeepsOldKey) {
  MutableMap* map = MutableMap::New();
  data::IZKString* firstKey = S("k");
  map->AddIfAbsent(firstKey, S("old"));
  map->AddIfAbsent(S("k"), S("new"));
  EXPECT_EQ(Text(map->Get(S("k"))), "old");
  data::IZKString* secondKey = S("k");
  map->Put(secondKey, S("replaced"));
  EXPECT_EQ(Text(map->Get(S("k"))), "replaced");
  data::IZKMap::PairIterator* pairs = map->Iterator();
  data::IZKMap::Pair pair{};
  pairs->Next(&pair);
  // Compares addresses, not text: Put on an equal key swaps the value but keeps the key object
  // stored first.
  EXPECT_EQ(pair.key, firstKey);
  map->ReplaceIfPresent(S("absent"), S("x"));
  EXPECT_EQ(map->Count(), 1);
  // A null value does not remove the entry. The count stays 1 while Get returns null, so null from
  // Get alone does not prove that a key is missing.
  map->ReplaceIfPresent(S("k"), nullptr);
  EXPECT_EQ(map->Count(), 1);
  EXPECT_EQ(map->Get(S("k")), nullptr);
}

TEST_F(MapTest, StoresImmutableCopiesOfKeys) {
  data::MutableString* key = data::MutableCopy(S("abc"));
  MutableMap* map = MutableMap::New();
  map->Put(key, S("v"));
  // If the map held the mutable string itself, this change would leave the entry in the bucket for
  // "abc" with the text "xabc", and neither lookup would work as expected.
  key->InsertString(0, S("x"));
  EXPECT_NE(map->Get(S("abc")), nullptr);
  EXPECT_EQ(map->Get(S("xabc")), nullptr);
}

TEST_F(MapTest, ArrayFactoryKeepsFirstOfEqualKeysAndChecksArguments) {
  IZKType* keys[] = {S("a"), S("b"), S("a")};
  IZKType* values[] = {S("1"), S("2"), S("3")};
  Map* map = Map::NewWithArrays(keys, values, 3);
  // The third pair repeats "a", so it is dropped with its value "3" and two entries remain.
  EXPECT_EQ(map->Count(), 2);
  EXPECT_EQ(Text(map->Get(S("a"))), "1");
  EXPECT_THROW(Map::NewWithArrays(keys, values, -1), base::ZKIllegalArgument);
  EXPECT_THROW(Map::NewWithArrays(nullptr, values, 1), base::ZKNullPtr);
  IZKType* withNull[] = {S("a"), nullptr};
  EXPECT_THROW(Map::NewWithArrays(withNull, values, 2), base::ZKNullPtr);
  EXPECT_THROW(Map::NewWithArrays(keys, withNull, 2), base::ZKNullPtr);
}

TEST_F(MapTest, KeysAndValuesFactoryStopsAtNull) {
  // The list ends at the first null in either position. Here "k2" has no value, so only the first
  // pair counts; a null first key gives an empty map whatever follows it.
  EXPECT_EQ(Map::NewWithKeysAndValues(S("k1"), S("v1"), S("k2"), nullptr)->Count(), 1);
  EXPECT_EQ(Map::NewWithKeysAndValues(S("k1"), S("v1"), S("k2"), S("v2"), nullptr)->Count(), 2);
  EXPECT_EQ(Map::NewWithKeysAndValues(nullptr, S("v1"), nullptr)->Count(), 0);
  EXPECT_EQ(Map::NewWithKeysAndValues(S("k1"), nullptr, nullptr)->Count(), 0);
}

TEST_F(MapTest, NullKeyThrowsInsteadOfCrashing) {
  MutableMap* map = MutableMap::New();
  map->Put(S("k"), S("v"));
  EXPECT_THROW(map->Get(nullptr), base::ZKNullPtr);
  EXPECT_THROW(map->Put(nullptr, S("v")), base::ZKNullPtr);
  EXPECT_THROW(map->AddIfAbsent(nullptr, S("v")), base::ZKNullPtr);
  EXPECT_THROW(map->ReplaceIfPresent(nullptr, S("v")), base::ZKNullPtr);
  EXPECT_THROW(map->Remove(nullptr), base::ZKNullPtr);
  EXPECT_EQ(map->Count(), 1);
}

TEST_F(MapTest, NumbersThatAreEqualFindEachOther) {
  MutableMap* map = MutableMap::New();
  map->Put(data::Int::FromInt32(3), S("three"));
  map->Put(data::Int::FromInt64(4294967295LL), S("big"));
  map->Put(data::Uint::FromUint64(18446744073709551615ULL), S("minus one"));
  // A lookup with another number class succeeds only if equal numbers also have equal hashes, as
  // the hash picks the chain before Equals is asked.
  EXPECT_EQ(Text(map->Get(data::Double::FromDouble(3.0))), "three");
  EXPECT_EQ(Text(map->Get(data::Double::FromDouble(4294967295.0))), "big");
  // The unsigned maximum and -1 have the same 64 bits and count as one key.
  EXPECT_EQ(Text(map->Get(data::Int::FromInt32(-1))), "minus one");
}

TEST_F(MapTest, CloneEqualityHashAndDescribe) {
  MutableMap* map = MutableMap::New();
  map->Put(S("a"), S("1"));
  map->Put(S("b"), S("2"));
  ZKRef<data::IZKMap> copy(map->Clone());
  EXPECT_NE(dynamic_cast<Map*>(copy.Get()), nullptr);
  EXPECT_TRUE(map->Equals(copy.Get()));
  EXPECT_TRUE(copy->Equals(map));
  // The hash is the number of pairs, so maps with equal contents agree whatever their bucket
  // counts or order.
  EXPECT_EQ(copy->Hash(), 2u);
  ZKRef<data::IZKMap> again(copy->Clone());
  // Cloning an immutable map returns the same object, whereas cloning the mutable one made a
  // separate map that the next Put does not touch.
  EXPECT_EQ(again.Get(), copy.Get());
  map->Put(S("b"), S("3"));
  EXPECT_FALSE(map->Equals(copy.Get()));
  EXPECT_TRUE(map->ContainsValue(S("3")));
  EXPECT_FALSE(map->ContainsValue(S("2")));
  EXPECT_EQ(MutableMap::New()->Hash(), 0u);

  const std::string text = Text(copy.Get());
  // The address after "0x" changes between runs, so only the text before and after it is compared.
  EXPECT_EQ(text.rfind("<kadrel::data::Map 0x", 0), 0u) << text;
  EXPECT_NE(text.find("> { count = 2, pairs = (\r\n\ta = 1\r\n\tb = 2\r\n) }"), std::string::npos) << text;
}

TEST_F(MapTest, ValuesIteratorAndIteratorEnd) {
  MutableMap* map = MutableMap::New();
  map->Put(S("a"), S("1"));
  data::MapIter* values = data::MapIter::New(map);
  ASSERT_TRUE(values->HasNext());
  EXPECT_EQ(Text(values->Next()), "1");
  EXPECT_FALSE(values->HasNext());
  // Reading past the end is an error and not a null result, so callers have to ask HasNext first.
  EXPECT_THROW(values->Next(), base::ZKIllegalState);
  EXPECT_THROW(MutableMap::New(-1), base::ZKIllegalArgument);
  map->Clear();
  EXPECT_EQ(map->Count(), 0);
  EXPECT_EQ(map->Table().BucketCount(), 8);
}

}  // namespace
}  // namespace kadrel::test
