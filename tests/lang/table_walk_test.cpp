// Walks over a table that changes under them: every table operation that
// changes pairs, order or slots must hand the live walks their remaining
// pairs first, and a walk must leave its table's list however it ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lang/core.h"
#include "lang/number_text.h"
#include "lang/table_walk.h"

using namespace varno;

namespace {

// {1=a 2=b 3=c x=10 y=20 z=30}, with a removed hash slot between x and y so
// that compaction moves the later slots.
Ref<LTable> sample() {
  auto t = newLTable();
  for (const char* s : {"a", "b", "c"}) rawSet(*t, intV(rawLen(*t) + 1), strV(s));
  rawSet(*t, strV("x"), intV(10));
  rawSet(*t, strV("gone"), intV(0));
  rawSet(*t, strV("y"), intV(20));
  rawSet(*t, strV("z"), intV(30));
  rawSet(*t, strV("gone"), Value());
  return t;
}

// The pairs a walk still gives, as "k=v " texts.
std::string rest(TableWalk& w) {
  std::string out;
  Value k, v;
  while (w.next(&k, v)) out += display(k) + "=" + display(v) + " ";
  return out;
}

}  // namespace

TEST(TableWalk, ReadsLiveTableUntilItChanges) {
  auto t = sample();
  TableWalk w(*t);
  EXPECT_EQ(t->walks(), &w);
  Value v;
  ASSERT_TRUE(w.next(nullptr, v));
  EXPECT_EQ(v.str(), "a");
  EXPECT_EQ(rest(w), "2=b 3=c x=10 y=20 z=30 ");
  EXPECT_FALSE(w.next(nullptr, v));
}

// Each change is made after the walk has read its first two pairs (one in
// the array part) or its first four (one in the hash part): the walk must
// give the remaining pairs as they were, and the table must hold the change.
TEST(TableWalk, EveryChangeDetachesFirst) {
  struct Case {
    const char* name;
    std::function<void(LTable&)> change;
    const char* after;  // the table once changed
  };
  const std::vector<Case> cases = {
      {"rawSet replace", [](LTable& t) { rawSet(t, intV(3), strV("C")); }, "1=a 2=b 3=C x=10 y=20 z=30 "},
      {"rawSet append", [](LTable& t) { rawSet(t, intV(4), strV("d")); }, "1=a 2=b 3=c 4=d x=10 y=20 z=30 "},
      {"rawSet cut", [](LTable& t) { rawSet(t, intV(2), Value()); }, "1=a x=10 y=20 z=30 3=c "},
      {"rawSet hash", [](LTable& t) { rawSet(t, strV("y"), intV(0)); }, "1=a 2=b 3=c x=10 y=0 z=30 "},
      {"rawSet erase", [](LTable& t) { rawSet(t, strV("z"), Value()); }, "1=a 2=b 3=c x=10 y=20 "},
      {"hset", [](LTable& t) { hset(t, strV("y"), strV("Y")); }, "1=a 2=b 3=c x=10 y=Y z=30 "},
      {"insertAt", [](LTable& t) { insertAt(t, 1, strV("0")); }, "1=0 2=a 3=b 4=c x=10 y=20 z=30 "},
      {"removeAt", [](LTable& t) { removeAt(t, 3); }, "1=a 2=b x=10 y=20 z=30 "},
      {"compact", [](LTable& t) { compact(t); }, "1=a 2=b 3=c x=10 y=20 z=30 "},
      {"compactSlots", [](LTable& t) { t.compactSlots(); }, "1=a 2=b 3=c x=10 y=20 z=30 "},
      {"appendSlot",
       [](LTable& t) {
         t.appendSlot(strV("w"), intV(40));
         ++t.live;
       },
       "1=a 2=b 3=c x=10 y=20 z=30 w=40 "},
  };
  for (int skip : {2, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(skip));
      auto t = sample();
      TableWalk w(*t);
      Value k, v;
      for (int i = 0; i < skip; ++i) ASSERT_TRUE(w.next(&k, v));
      c.change(*t);
      EXPECT_EQ(t->walks(), nullptr);
      EXPECT_EQ(rest(w), skip == 2 ? "3=c x=10 y=20 z=30 " : "y=20 z=30 ");
      TableWalk again(*t);
      EXPECT_EQ(rest(again), c.after);
    }
  }
}

TEST(TableWalk, NestedWalksEachKeepTheirOwnRest) {
  auto t = sample();
  TableWalk outer(*t);
  Value k, v;
  ASSERT_TRUE(outer.next(&k, v));
  {
    TableWalk inner(*t);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(inner.next(&k, v));
    rawSet(*t, strV("x"), strV("X"));
    EXPECT_EQ(rest(inner), "y=20 z=30 ");
  }
  // Detached walks are in no list: nothing is left on the table.
  EXPECT_EQ(t->walks(), nullptr);
  rawSet(*t, intV(2), strV("B"));
  EXPECT_EQ(rest(outer), "2=b 3=c x=10 y=20 z=30 ");
}

TEST(TableWalk, EndingInAnyOrderLeavesTheList) {
  auto t = sample();
  auto first = std::make_unique<TableWalk>(*t);
  auto second = std::make_unique<TableWalk>(*t);
  auto third = std::make_unique<TableWalk>(*t);
  second.reset();  // from the middle of the list
  Value k, v;
  ASSERT_TRUE(third->next(&k, v));
  rawSet(*t, intV(1), strV("A"));  // must not reach the ended walk
  EXPECT_EQ(t->walks(), nullptr);
  EXPECT_EQ(rest(*first), "1=a 2=b 3=c x=10 y=20 z=30 ");
  EXPECT_EQ(rest(*third), "2=b 3=c x=10 y=20 z=30 ");
  first.reset();
  third.reset();
  // A walk ended while attached unregisters itself.
  {
    TableWalk w(*t);
    ASSERT_TRUE(w.next(&k, v));
  }
  EXPECT_EQ(t->walks(), nullptr);
}

// Growing the hash part moves it but keeps every slot where it was: a walk
// reads on without a copy, whether the part lived in the table's own block
// or apart.
TEST(TableWalk, PartThatMovesKeepsTheWalkLive) {
  for (size_t inlineKeys : {size_t(0), size_t(3)}) {
    SCOPED_TRACE(inlineKeys);
    auto t = newLTableWithKeys(0, inlineKeys);
    for (const char* k : {"p", "q", "r"}) hset(*t, strV(k), strV(k));
    TableWalk w(*t);
    Value k, v;
    ASSERT_TRUE(w.next(&k, v));
    t->reserveKeys(64);
    EXPECT_EQ(t->walks(), &w);
    EXPECT_EQ(rest(w), "q=q r=r ");
  }
}

// A new key in a full part regrows it: the walk is handed its rest before,
// and does not see the new key.
TEST(TableWalk, NewKeyInFullInlinePartDetaches) {
  auto t = newLTableWithKeys(0, 2);
  hset(*t, strV("p"), intV(1));
  hset(*t, strV("q"), intV(2));
  TableWalk w(*t);
  Value k, v;
  ASSERT_TRUE(w.next(&k, v));
  hset(*t, strV("r"), intV(3));
  EXPECT_EQ(t->walks(), nullptr);
  EXPECT_EQ(rest(w), "q=2 ");
}
