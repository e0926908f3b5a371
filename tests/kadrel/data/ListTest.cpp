/*
 * Checks the mutable and immutable lists: editing, growth, index and range errors, iteration,
 * cloning and equality. Lists are built from short strings and turned back into comma-separated
 * text, so that one comparison covers both contents and order. The fixture's pool is open for the
 * whole test body, and what New returns is not released by hand; a Clone is owned by the caller
 * and goes into a ZKRef. Several tests of refused calls also check that the list was left as it
 * was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CollectionTestSupport.h"
#include "kadrel/base/ZKException.h"
#include "kadrel/base/ZKRef.h"
#include "kadrel/data/Int.h"
#include "kadrel/data/List.h"
#include "kadrel/data/ListIter.h"
#include "kadrel/data/MutableList.h"
#include "kadrel/data/MutableListIter.h"
#include "kadrel/data/MutableMap.h"
#include "kadrel/data/Nil.h"

namespace kadrel::test {
namespace {

using data::List;
using data::MutableList;

// The comma goes in front of each element but the first, and an empty list gives an empty string.
std::string Joined(const data::IZKList* list) {
  std::string text;
  for (int32_t i = 0; i < list->Count(); ++i) text += (i ? "," : "") + Text(list->ObjectAt(i));
  return text;
}

MutableList* ListOf(std::initializer_list<const char*> texts) {
  MutableList* list = MutableList::New();
  for (const char* text : texts) list->Add(S(text));
  return list;
}

using ListTest = PoolTest;

TEST_F(ListTest, InsertReplaceRemoveAndGrowth) {
  MutableList* list = ListOf({"a", "b", "c"});
  list->InsertAt(0, S("z"));
  // The list has four elements by now, so index 4 equals the count and the insert appends. The
  // next insert pushes b, c and end one place up.
  list->InsertAt(4, S("end"));
  list->InsertAt(2, S("mid"));
  EXPECT_EQ(Joined(list), "z,a,mid,b,c,end");
  list->ReplaceAt(1, list->ObjectAt(1));  // replacing an element by itself is safe
  list->ReplaceAt(1, S("A"));
  // A range is a start and a length, not a start and an end: {2, 2} takes out mid and b.
  list->RemoveRange({2, 2});
  EXPECT_EQ(Joined(list), "z,A,c,end");
  for (int i = 0; i < 100; ++i) list->Add(data::Int::FromInt32(i));
  EXPECT_EQ(list->Count(), 104);
  EXPECT_EQ(Text(list->ObjectAt(103)), "99");
  // The null comes second, so this shows that the call is refused as a whole: x is not added
  // either and the count stays at 104.
  IZKType* two[] = {S("x"), nullptr};
  EXPECT_THROW(list->Add(2, two), base::ZKNullPtr);
  EXPECT_EQ(list->Count(), 104);
  EXPECT_THROW(list->Add(-1, two), base::ZKIllegalArgument);
}

TEST_F(ListTest, IndexAndRangeErrors) {
  MutableList* list = ListOf({"a", "b"});
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  // InsertAt accepts an index equal to the count, so its limit is 3 for a list of two, where the
  // other calls give 2. A bad range is reported by its end, 1 + 2 = 3, unless its start is already
  // outside: {5, 0} is refused although it is empty.
  const Case cases[] = {
      {"ObjectAt(-1)", [&] { list->ObjectAt(-1); }, "Index out of bounds -1  [0:2]"},
      {"ObjectAt(2)", [&] { list->ObjectAt(2); }, "Index out of bounds 2  [0:2]"},
      {"ReplaceAt(2)", [&] { list->ReplaceAt(2, S("x")); }, "Index out of bounds 2  [0:2]"},
      {"InsertAt(3)", [&] { list->InsertAt(3, S("x")); }, "Index out of bounds 3  [0:3]"},
      {"RemoveRange({1,2})",
       [&] {
         list->RemoveRange({1, 2});
       },
       "Index out of bounds 3  [0:2]"},
      {"RemoveRange({5,0})",
       [&] {
         list->RemoveRange({5, 0});
       },
       "Index out of bounds 5  [0:2]"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached only when the call returned normally, as an exception goes straight to the
      // handler. An exception of another type is not caught here and fails the test.
      ADD_FAILURE() << c.what << " did not throw";
    } catch (const base::ZKOutOfRange& e) {
      EXPECT_STREQ(e.Message()->UTF8String(), c.message) << c.what;
    }
  }
  EXPECT_EQ(Joined(list), "a,b");
}

// A range whose end does not fit 64 bits must be refused, not wrapped into a small end that
// passes the check and then reads or moves memory far outside the list.
TEST_F(ListTest, RangesWhoseEndOverflowsAreRefused) {
  MutableList* list = ListOf({"a", "b"});
  // The clone is an immutable list, so GetRange is tested on both kinds of list.
  ZKRef<data::IZKList> frozen(list->Clone());
  IZKType* buffer[2] = {};
  // Both ranges are reported with index INT64_MAX. In the first that is the start itself; in the
  // second the end would be 2^63, which a signed 64-bit value cannot hold, and the largest value
  // is given in its place.
  for (data::ZKRange range : {data::ZKRange{INT64_MAX, 1}, data::ZKRange{1, INT64_MAX}}) {
    const std::function<void()> calls[] = {
        [&] { list->GetRange(buffer, range); },
        [&] { frozen->GetRange(buffer, range); },
        [&] { list->RemoveRange(range); },
    };
    for (const auto& call : calls) {
      try {
        call();
        ADD_FAILURE() << "{" << range.location << ", " << range.length << "} did not throw";
      } catch (const base::ZKOutOfRange& e) {
        EXPECT_STREQ(e.Message()->UTF8String(), "Index out of bounds 9223372036854775807  [0:2]");
      }
    }
  }
  EXPECT_EQ(Joined(list), "a,b");
}

TEST_F(ListTest, RemoveObjectsAndSetCount) {
  MutableList* list = ListOf({"a", "b", "a", "c", "a"});
  // Every matching element goes, not just the first one.
  list->RemoveObject(S("a"));
  EXPECT_EQ(Joined(list), "b,c");
  MutableList* many = ListOf({"x", "y", "z", "y"});
  // Both y's are removed, and q, which the list does not hold, is ignored.
  many->RemoveObjectsIn(ListOf({"y", "q", "x"}));
  EXPECT_EQ(Joined(many), "z");
  EXPECT_THROW(many->RemoveObjectsIn(nullptr), base::ZKNullPtr);

  MutableList* counted = MutableList::New();
  counted->SetCount(5);
  EXPECT_EQ(counted->Count(), 5);
  // A list takes no null elements, so the places added by SetCount hold the Nil object.
  EXPECT_EQ(counted->ObjectAt(4), data::Nil::Instance());
  counted->SetCount(2);
  EXPECT_EQ(counted->Count(), 2);
  EXPECT_THROW(counted->SetCount(-1), base::ZKIllegalArgument);
  EXPECT_THROW(MutableList::New(-1), base::ZKIllegalArgument);
}

TEST_F(ListTest, Iterators) {
  MutableList* list = ListOf({"a", "b", "c"});
  std::string forward, backward;
  for (data::ListIter* it = data::ListIter::New(list); it->HasNext();) forward += Text(it->Next());
  for (data::ListIter* it = data::ListIter::NewReverse(list); it->HasNext();) backward += Text(it->Next());
  EXPECT_EQ(forward, "abc");
  EXPECT_EQ(backward, "cba");
  data::IZKIterator* done = list->Iterator();
  while (done->HasNext()) done->Next();
  // Running past the end is an error, not a null result, so loops must ask HasNext first.
  EXPECT_THROW(done->Next(), base::ZKIllegalState);

  data::MutableListIter* removing = data::MutableListIter::New(list);
  // Remove acts on the element that Next returned last, and before the first Next there is none.
  EXPECT_THROW(removing->Remove(), base::ZKIllegalState);
  std::string visited;
  while (removing->HasNext()) {
    visited += Text(removing->Next());
    // Removal moves the later elements down one place, and the iterator has to follow. If it kept
    // its position, it would skip b and visit only a and c.
    removing->Remove();
  }
  EXPECT_EQ(visited, "abc");
  EXPECT_EQ(list->Count(), 0);
  EXPECT_THROW(removing->Next(), base::ZKIllegalState);
}

TEST_F(ListTest, ImmutableListsCloneEqualityAndDescribe) {
  MutableList* list = ListOf({"a", "b"});
  ZKRef<data::IZKList> copy(list->Clone());
  EXPECT_NE(dynamic_cast<List*>(copy.Get()), nullptr);
  EXPECT_EQ(Joined(copy.Get()), "a,b");
  ZKRef<data::IZKList> same(copy->Clone());
  // Cloning an immutable list returns the same object. The caller still owns a reference to it,
  // which is why it gets a second holder.
  EXPECT_EQ(same.Get(), copy.Get());
  // Equality has to hold in both directions between the two list classes, while an object that is
  // no list compares unequal without an exception.
  EXPECT_TRUE(list->Equals(copy.Get()));
  EXPECT_TRUE(copy->Equals(list));
  EXPECT_FALSE(list->Equals(data::MutableMap::New()));
  // The hash equals the count here: 2 for two elements and 0 for none.
  EXPECT_EQ(copy->Hash(), 2u);
  EXPECT_EQ(MutableList::New()->Hash(), 0u);
  // Changing the original after the clone was made shows that the two do not share their contents.
  list->Add(S("c"));
  EXPECT_FALSE(list->Equals(copy.Get()));
  EXPECT_TRUE(list->ContainsAll(copy.Get()));
  EXPECT_FALSE(copy->ContainsAll(list));
  EXPECT_TRUE(list->Contains(S("c")));

  IZKType* items[] = {S("p"), S("q")};
  List* made = List::NewWithItems(2, items);
  IZKType* buffer[2] = {};
  // One element is copied from index 1, and it lands at the start of the buffer, not at index 1.
  made->GetRange(buffer, {1, 1});
  EXPECT_EQ(buffer[0], items[1]);
  EXPECT_EQ(Joined(List::NewWithCollection(made)), "p,q");
  EXPECT_THROW(List::NewWithItems(-1, items), base::ZKIllegalArgument);
  IZKType* withNull[] = {S("p"), nullptr};
  EXPECT_THROW(List::NewWithItems(2, withNull), base::ZKNullPtr);
  EXPECT_THROW(List::NewWithCollection(nullptr), base::ZKNullPtr);

  const std::string text = Text(made);
  // Searching backwards from position 0 can match only at the start of the text. The address after
  // 0x differs between runs, so the parts before and after it are checked separately.
  EXPECT_EQ(text.rfind("<kadrel::data::List 0x", 0), 0u) << text;
  EXPECT_NE(text.find("> { count = 2, values = (\r\n\t0 : p\r\n\t1 : q\r\n) }"), std::string::npos) << text;
}

}  // namespace
}  // namespace kadrel::test
