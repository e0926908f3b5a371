/*
 * Checks the open-addressing hash set: slot order, growth, reuse of removed slots, cloning and
 * null handling. Elements sit directly in a slot array and collisions move on to the next slot, so
 * a removal leaves a tombstone that keeps later elements reachable. A model with the same rules
 * runs beside the real set through random additions and removals, and the two are compared by slot
 * order and capacity. Other tests pin the sizing limits and show which of two equal objects the
 * set keeps.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CollectionTestSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableSet.h"
#include "kadrel/data/MutableString.h"
#include "kadrel/data/Set.h"
#include "kadrel/impl/HashSet.h"

namespace kadrel::test {
namespace {

using data::MutableSet;

std::vector<std::string> InSlotOrder(const data::IZKSet* set) {
  std::vector<std::string> order;
  data::IZKIterator* elements = set->Iterator();
  while (elements->HasNext()) order.push_back(Text(elements->Next()));
  return order;
}

// An independent model of the table: spreading, probing with tombstones, the clearing of a
// tombstone run after a removal, growth, and the reclaiming of tombstones when no slot is
// empty, written out again from their definitions.
class SetModel {
 public:
  // Starts with 32 slots, the capacity the real set has when none is asked for. Sizes stay powers
  // of two so that a mask can wrap the index.
  SetModel() : slots_(32, kEmpty) {}

  static uint32_t StringHash(const std::string& text) {
    const auto n = static_cast<uint32_t>(text.size());
    const std::string taken = n > 16 ? text.substr(0, 8) + text.substr(n - 8) : text;
    uint32_t h = n;
    for (unsigned char unit : taken) h = h * 257u + unit;
    return h + (h << (n % 32));
  }
  static uint32_t Spread(uint32_t h) {
    h ^= (h >> 20) ^ (h >> 12);
    return h ^ (h >> 7) ^ (h >> 4);
  }

  void Add(const std::string& element) {
    Walk walk = Find(element);
    if (walk.found >= 0) return;
    // A wrapped walk met no empty slot, so the table is rebuilt at its present size to turn
    // tombstones back into empty slots. The walk is then repeated, because the rebuild moves
    // elements and the old insert index no longer applies.
    if (walk.wrapped) {
      Rebuild(slots_.size());
      walk = Find(element);
    }
    slots_[static_cast<size_t>(walk.insert)] = element;
    // Growth is checked after the insertion and only above three quarters. Of 32 slots, 24 may be
    // used; the 25th element is stored first and then moved with the others into 64.
    if (++count_ > slots_.size() * 3 / 4) Rebuild(slots_.size() * 2);
  }

  void Remove(const std::string& element) {
    const Walk walk = Find(element);
    if (walk.found < 0) return;
    const auto removed = static_cast<size_t>(walk.found);
    // The slot cannot simply become empty, since a search for an element further along the same
    // run would stop here and miss it.
    slots_[removed] = kTombstone;
    --count_;
    // If the next slot is empty, a search passing through this one would end there anyway, so the
    // tombstones just before it serve no purpose. With slot 5 a tombstone, 6 just removed and 7
    // empty, both 6 and 5 become empty.
    if (removed + 1 < slots_.size() && slots_[removed + 1] == kEmpty) {
      // The walk back stops at slot 0 without clearing it, and the test above leaves out the last
      // slot. Both are part of the rules, since they decide where later elements land.
      for (size_t index = removed; index > 0 && slots_[index] == kTombstone; --index) slots_[index] = kEmpty;
    }
  }

  std::vector<std::string> Order() const {
    std::vector<std::string> order;
    for (const std::string& slot : slots_) {
      if (slot != kEmpty && slot != kTombstone) order.push_back(slot);
    }
    return order;
  }
  size_t Capacity() const { return slots_.size(); }

 private:
  // Result of one search: the slot of an equal element or -1, the first slot an insertion may use
  // or -1, and whether the search went full circle without meeting an empty slot.
  struct Walk {
    int64_t found;
    int64_t insert;
    bool wrapped;
  };
  // Markers stored among the elements. They cannot be mistaken for an element because the model is
  // fed lowercase letters only.
  inline static const std::string kEmpty = "<empty>";
  inline static const std::string kTombstone = "<tombstone>";

  Walk Find(const std::string& element) const {
    const size_t mask = slots_.size() - 1;
    const size_t start = Spread(StringHash(element)) & mask;
    int64_t insert = -1;
    size_t index = start;
    do {
      const std::string& slot = slots_[index];
      // An empty slot proves that the element is absent. A tombstone passed on the way is
      // preferred for insertion, which keeps the element closer to its starting slot.
      if (slot == kEmpty) return {-1, insert >= 0 ? insert : static_cast<int64_t>(index), false};
      if (slot == kTombstone) {
        // Only the first tombstone is remembered, and the search goes on because an equal element
        // may still lie behind it.
        if (insert < 0) insert = static_cast<int64_t>(index);
      } else if (slot == element) {
        return {static_cast<int64_t>(index), insert, false};
      }
      index = (index + 1) & mask;
    } while (index != start);
    return {-1, insert, true};
  }

  void Rebuild(size_t capacity) {
    // The elements are copied out before the slots are wiped. They go back in slot order, not in
    // order of insertion, and that decides who wins a contested slot.
    const std::vector<std::string> elements = Order();
    slots_.assign(capacity, kEmpty);
    for (const std::string& element : elements) {
      // No comparison is needed here because the elements are already distinct, and the count
      // stays the same. The loop ends because a rebuilt table has free slots.
      size_t index = Spread(StringHash(element)) & (capacity - 1);
      while (slots_[index] != kEmpty) index = (index + 1) & (capacity - 1);
      slots_[index] = element;
    }
  }

  std::vector<std::string> slots_;
  size_t count_ = 0;
};

using SetTest = PoolTest;

TEST_F(SetTest, SlotOrderMatchesHandWorkedTable) {
  // Worked out from the spreading and probing rules: 26 letters grow 32 slots to 64.
  MutableSet* letters = MutableSet::New();
  // The 25th letter, "y", triggers the move to 64 slots, and "z" is then placed directly in the
  // larger table.
  for (char c = 'a'; c <= 'z'; ++c) letters->Add(S(std::string(1, c).c_str()));
  EXPECT_EQ(letters->Capacity(), 64);
  std::string order;
  for (const std::string& element : InSlotOrder(letters)) order += element;
  EXPECT_EQ(order, "nmkljstrqopybdcwxvauhgiefz");

  MutableSet* small = MutableSet::New();
  for (const char* text : {"menuId", "menuName", "x", "y"}) small->Add(S(text));
  EXPECT_EQ(InSlotOrder(small), (std::vector<std::string>{"y", "x", "menuName", "menuId"}));
}

TEST_F(SetTest, SlotOrderFollowsReferenceModelThroughRemovalAndGrowth) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    SetModel model;
    MutableSet* set = MutableSet::New();
    std::vector<std::string> added;
    const int operations = 1 + static_cast<int>(random() % 400);
    for (int op = 0; op < operations; ++op) {
      // About one step in three removes, so the set still grows overall while tombstones keep
      // appearing between live elements.
      if (!added.empty() && random() % 3 == 0) {
        const std::string element = added[random() % added.size()];
        model.Remove(element);
        set->Remove(S(element.c_str()));
        continue;
      }
      std::string element;
      // Lengths run from 1 to 20, so some elements pass the 16-character limit of the hash.
      for (size_t i = 0, length = 1 + random() % 20; i < length; ++i)
        element.push_back(static_cast<char>('a' + random() % 26));
      added.push_back(element);
      model.Add(element);
      set->Add(S(element.c_str()));
    }
    ASSERT_EQ(InSlotOrder(set), model.Order()) << "round " << round;
    ASSERT_EQ(static_cast<size_t>(set->Capacity()), model.Capacity()) << "round " << round;
  }
}

TEST_F(SetTest, SizingRules) {
  EXPECT_EQ(impl::HashSet::CapacityFor(0), 32);
  EXPECT_EQ(impl::HashSet::CapacityFor(16), 32);
  EXPECT_EQ(impl::HashSet::CapacityFor(17), 32);
  EXPECT_EQ(impl::HashSet::CapacityFor(24), 32);
  EXPECT_EQ(impl::HashSet::CapacityFor(25), 64);
  // A clone gets the smallest power of two that holds its elements, with at least one slot and no
  // spare room kept. Three elements take 4 slots, and two fill their table completely.
  EXPECT_EQ(impl::HashSet::CapacityForClone(0), 1);
  EXPECT_EQ(impl::HashSet::CapacityForClone(1), 1);
  EXPECT_EQ(impl::HashSet::CapacityForClone(2), 2);
  EXPECT_EQ(impl::HashSet::CapacityForClone(3), 4);
  EXPECT_EQ(impl::HashSet::CapacityForClone(6), 8);
  EXPECT_THROW(MutableSet::New(-1), base::ZKIllegalArgument);

  MutableSet* set = MutableSet::New(16);
  for (int32_t i = 0; i < 24; ++i) set->Add(data::Int::FromInt32(100 + i));
  EXPECT_EQ(set->Capacity(), 32);  // 24 is exactly three quarters and does not grow
  set->Add(data::Int::FromInt32(200));
  EXPECT_EQ(set->Capacity(), 64);
  EXPECT_EQ(set->Count(), 25);
}

TEST_F(SetTest, PutAddReplaceRemove) {
  MutableSet* set = MutableSet::New();
  data::IZKString* first = S("k");
  EXPECT_EQ(set->Add(first), first);
  data::IZKString* second = S("k");
  // Add keeps the object already stored and returns it, while Put below stores the new equal
  // object in its place.
  EXPECT_EQ(set->Add(second), first);
  EXPECT_EQ(set->Put(second), second);
  EXPECT_EQ(set->Member(S("k")), second);
  // Replace never inserts: without an equal element it returns null and leaves the set alone.
  EXPECT_EQ(set->Replace(S("absent")), nullptr);
  data::IZKString* third = S("k");
  EXPECT_EQ(set->Replace(third), third);
  EXPECT_TRUE(set->Remove(S("k")));
  EXPECT_FALSE(set->Remove(S("k")));
  EXPECT_EQ(set->Count(), 0);

  data::MutableString* changing = data::MutableCopy(S("abc"));
  set->Add(changing);
  // The set must hold its own copy, or this change would put the text "xabc" in a slot chosen for
  // "abc".
  changing->InsertString(0, S("x"));
  EXPECT_TRUE(set->Contains(S("abc")));
  EXPECT_FALSE(set->Contains(S("xabc")));
}

TEST_F(SetTest, NullElementThrowsInsteadOfCrashing) {
  MutableSet* set = MutableSet::New();
  EXPECT_THROW(set->Add(nullptr), base::ZKNullPtr);
  EXPECT_THROW(set->Put(nullptr), base::ZKNullPtr);
  EXPECT_THROW(set->Replace(nullptr), base::ZKNullPtr);
  EXPECT_THROW(set->Remove(nullptr), base::ZKNullPtr);
  EXPECT_THROW(set->Member(nullptr), base::ZKNullPtr);
  EXPECT_EQ(set->Count(), 0);
}

TEST_F(SetTest, RemovedSlotsAreReclaimedBeforeTheTableCountsAsFull) {
  // Twenty elements live at a time, the oldest removed for each new one: tombstones fill every
  // free slot of the 32 after about 125 steps, which used to end in "Set overflow".
  MutableSet* set = MutableSet::New();
  std::vector<std::string> live;
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    // The first 20 steps only add; after that removals and additions take turns. The last step,
    // 19999, is an addition, which is why 20 elements remain.
    if (live.size() < 20) {
      live.push_back("e" + std::to_string(next++));
      ASSERT_NO_THROW(set->Add(S(live.back().c_str()))) << "step " << step;
    } else {
      ASSERT_TRUE(set->Remove(S(live.front().c_str()))) << "step " << step;
      live.erase(live.begin());
    }
  }
  EXPECT_EQ(set->Count(), 20);
  // At most 20 elements are alive, below the limit of 24, so the capacity must stay at 32. Any
  // growth would mean that tombstones were counted as elements.
  EXPECT_EQ(set->Capacity(), 32);
  for (const std::string& element : live) EXPECT_TRUE(set->Contains(S(element.c_str())));
  EXPECT_FALSE(set->Contains(S("e0")));
}

TEST_F(SetTest, ClearKeepsCapacity) {
  MutableSet* set = MutableSet::New();
  // Thirty elements push the set to 64 slots, so the check after Clear can tell a kept capacity
  // from a reset to 32.
  for (int32_t i = 0; i < 30; ++i) set->Add(data::Int::FromInt32(1000 + i));
  const int32_t capacity = set->Capacity();
  set->Clear();
  EXPECT_EQ(set->Count(), 0);
  EXPECT_EQ(set->Capacity(), capacity);
  EXPECT_FALSE(set->Iterator()->HasNext());
  set->Add(S("again"));
  EXPECT_EQ(set->Count(), 1);
}

TEST_F(SetTest, CloneEqualityAndDescribe) {
  MutableSet* set = MutableSet::New();
  ZKRef<data::IZKSet> empty(set->Clone());
  EXPECT_EQ(empty->Count(), 0);
  set->Add(S("one"));
  ZKRef<data::IZKSet> single(set->Clone());
  EXPECT_NE(dynamic_cast<data::Set*>(single.Get()), nullptr);
  EXPECT_TRUE(single->Contains(S("one")));
  EXPECT_FALSE(single->Contains(S("two")));  // one slot, full: the walk comes back and ends
  set->Add(S("two"));
  set->Add(S("three"));
  ZKRef<data::IZKSet> copy(set->Clone());
  EXPECT_EQ(InSlotOrder(copy.Get()).size(), 3u);
  EXPECT_TRUE(copy->Equals(set));
  EXPECT_TRUE(set->Equals(copy.Get()));
  // The hash is the element count, which lets the tightly sized clone and the original agree
  // although their slot orders may differ.
  EXPECT_EQ(copy->Hash(), 3u);
  // A set and a list are not equal even if neither holds anything the other lacks.
  EXPECT_FALSE(set->Equals(data::MutableList::New()));
  EXPECT_TRUE(set->ContainsAll(copy.Get()));
  EXPECT_THROW(set->ContainsAll(nullptr), base::ZKNullPtr);

  MutableSet* described = MutableSet::New();
  described->Add(S("x"));
  const std::string text = Text(described);
  EXPECT_EQ(text.rfind("<kadrel::data::MutableSet 0x", 0), 0u) << text;
  EXPECT_NE(text.find("> { count = 1, values = (\r\n\t0 : x\r\n) }"), std::string::npos) << text;
}

TEST_F(SetTest, IteratorEnd) {
  MutableSet* set = MutableSet::New();
  data::IZKIterator* elements = set->Iterator();
  EXPECT_FALSE(elements->HasNext());
  EXPECT_THROW(elements->Next(), base::ZKIllegalState);
}

}  // namespace
}  // namespace kadrel::test
