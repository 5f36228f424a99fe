// Tables: array and hash parts, lengths, insertion and removal, cle.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "lang/core.h"
#include "lang/number_text.h"
#include "lang/semaphore.h"
#include "lang/table_walk.h"
#include "tests/thread_state.h"

using namespace varno;

static std::string keysOf(const LTable& t) {
  std::string out;
  for (auto& [k, v] : snapshotPairs(t)) out += display(k) + "=" + display(v) + " ";
  return out;
}

TEST(Table, ArrayPartAndCuts) {
  auto t = newLTable();
  rawSet(*t, intV(1), strV("a"));
  rawSet(*t, intV(2), strV("b"));
  rawSet(*t, intV(3), strV("c"));
  EXPECT_EQ(t->arr.size(), 3u);
  EXPECT_EQ(rawLen(*t), 3);
  rawSet(*t, intV(2), Value());
  EXPECT_EQ(rawLen(*t), 1);
  EXPECT_EQ(rawGet(*t, intV(3)).str(), "c");
  EXPECT_EQ(count(*t), 2);
}

TEST(Table, AppendPullsFollowingKeysIn) {
  auto t = newLTable();
  rawSet(*t, intV(3), strV("c"));
  rawSet(*t, intV(2), strV("b"));
  EXPECT_TRUE(t->arr.empty());
  rawSet(*t, intV(1), strV("a"));
  EXPECT_EQ(t->arr.size(), 3u);
  EXPECT_EQ(t->live, 0);
  EXPECT_EQ(keysOf(*t), "1=a 2=b 3=c ");
}

TEST(Table, RemovingFirstEmptiesArrayPart) {
  auto t = newLTable();
  for (int i = 1; i <= 3; ++i) rawSet(*t, intV(i), intV(i * 10));
  rawSet(*t, intV(1), Value());
  EXPECT_TRUE(t->arr.empty());
  EXPECT_EQ(rawLen(*t), 0);
  auto u = newLTable();
  hset(*u, intV(1), intV(1));
  hset(*u, intV(2), intV(2));
  hset(*u, intV(4), intV(4));
  EXPECT_EQ(rawLen(*u), 2);
}

TEST(Table, TrailingNilsTrimmed) {
  auto t = newLTable();
  for (int i = 1; i <= 3; ++i) rawSet(*t, intV(i), intV(i));
  rawSet(*t, intV(3), Value());
  EXPECT_EQ(rawLen(*t), 2);
  EXPECT_EQ(t->arr.size(), 2u);
}

TEST(Table, KeyNormalisation) {
  auto t = newLTable();
  rawSet(*t, numV(2.0), strV("x"));
  EXPECT_EQ(rawGet(*t, intV(2)).str(), "x");
  rawSet(*t, numV(1e19), strV("big"));
  EXPECT_EQ(t->keyAt(t->slotCount() - 1).kind, vkNum);
  EXPECT_EQ(rawGet(*t, numV(1e19)).str(), "big");
  rawSet(*t, numV(-0.0), strV("zero"));
  EXPECT_EQ(rawGet(*t, intV(0)).str(), "zero");
  EXPECT_THROW(rawSet(*t, Value(), intV(1)), ValueError);
  try {
    rawSet(*t, numV(std::nan("")), intV(1));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "clef de table invalide (nan)");
  }
  try {
    rawSet(*t, Value(), intV(1));
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "clef de table nulle");
  }
  EXPECT_TRUE(rawGet(*t, Value()).isNil());
}

TEST(Table, RevivedKeyKeepsPlaceUntilCompaction) {
  auto t = newLTable();
  rawSet(*t, strV("a"), intV(1));
  rawSet(*t, strV("b"), intV(2));
  rawSet(*t, strV("c"), intV(3));
  rawSet(*t, strV("b"), Value());
  rawSet(*t, strV("b"), intV(4));
  EXPECT_EQ(keysOf(*t), "a=1 b=4 c=3 ");
  rawSet(*t, strV("b"), Value());
  compact(*t);
  rawSet(*t, strV("b"), intV(5));
  EXPECT_EQ(keysOf(*t), "a=1 c=3 b=5 ");
}

TEST(Table, CompactionOnlyOnNewKey) {
  auto t = newLTable();
  for (int i = 0; i < 17; ++i) rawSet(*t, strV("k" + std::to_string(i)), intV(i));
  for (int i = 0; i < 9; ++i) rawSet(*t, strV("k" + std::to_string(i)), Value());
  EXPECT_EQ(t->slotCount(), 17u);  // removals never shrink
  EXPECT_EQ(t->live, 8);
  rawSet(*t, strV("new"), intV(99));
  EXPECT_EQ(t->slotCount(), 9u);
  EXPECT_EQ(t->live, 9);
  EXPECT_EQ(rawGet(*t, strV("k12")).i, 12);
  EXPECT_EQ(rawGet(*t, strV("new")).i, 99);
  EXPECT_TRUE(rawGet(*t, strV("k3")).isNil());
  // 16 slots with few live is not compacted: more than 16 are needed.
  auto u = newLTable();
  for (int i = 0; i < 16; ++i) rawSet(*u, intV(100 + i), intV(i));
  for (int i = 0; i < 15; ++i) rawSet(*u, intV(100 + i), Value());
  rawSet(*u, strV("x"), intV(1));
  EXPECT_EQ(u->slotCount(), 17u);
}

TEST(Table, ManyKeysStayReachable) {
  auto t = newLTable();
  for (int i = 0; i < 5000; ++i) rawSet(*t, strV("clef" + std::to_string(i)), intV(i));
  for (int i = 0; i < 5000; i += 2) rawSet(*t, strV("clef" + std::to_string(i)), Value());
  for (int i = 0; i < 100; ++i) rawSet(*t, numV(i + 0.5), intV(i));
  for (int i = 1; i < 5000; i += 2) ASSERT_EQ(rawGetStr(*t, "clef" + std::to_string(i)).i, i);
  EXPECT_EQ(count(*t), 2500 + 100);
}

// A hash part is scanned while small and indexed once it grows: every key
// stays reachable, in insertion order, across the change and across
// compactions on either side of it.
TEST(Table, HashPartAcrossItsSizes) {
  for (int n : {1, 2, 8, 9, 16, 17, 40}) {
    SCOPED_TRACE(n);
    auto t = newLTable();
    std::string order;
    for (int i = 0; i < n; ++i) {
      rawSet(*t, strV("k" + std::to_string(i)), intV(i));
      rawSet(*t, numV(i + 0.5), intV(-i));
      order +=
          "k" + std::to_string(i) + "=" + std::to_string(i) + " " + fmtNumber(i + 0.5) + "=" + std::to_string(-i) + " ";
    }
    EXPECT_EQ(keysOf(*t), order);
    for (int i = 0; i < n; ++i) {
      // A key equal by its bytes but another string object finds the slot.
      ASSERT_EQ(rawGet(*t, strV("k" + std::to_string(i))).i, i);
      ASSERT_EQ(t->findStrKey(strV("k" + std::to_string(i)).s), 2 * i);
      ASSERT_EQ(rawGet(*t, numV(i + 0.5)).i, -i);
    }
    EXPECT_TRUE(rawGet(*t, strV("absent")).isNil());
    EXPECT_TRUE(rawGet(*t, intV(1)).isNil());
    // Fewer than half live: the next new key compacts a part of more
    // than 16 slots.
    for (int i = 0; i < n; ++i) rawSet(*t, numV(i + 0.5), Value());
    rawSet(*t, strV("k0"), Value());
    rawSet(*t, strV("fin"), intV(7));
    EXPECT_EQ(t->slotCount(), size_t(2 * n > 16 ? n : 2 * n + 1));
    std::string left;
    for (int i = 1; i < n; ++i) left += "k" + std::to_string(i) + "=" + std::to_string(i) + " ";
    EXPECT_EQ(keysOf(*t), left + "fin=7 ");
    for (int i = 1; i < n; ++i) ASSERT_EQ(rawGetStr(*t, "k" + std::to_string(i)).i, i);
    EXPECT_TRUE(rawGet(*t, numV(0.5)).isNil());
  }
}

// A key or value taken from the table itself stays valid while the table
// grows to take it.
TEST(Table, SetFromOwnSlotWhileGrowing) {
  auto t = newLTable();
  for (int i = 0; i < 4; ++i) rawSet(*t, strV("k" + std::to_string(i)), strV("v" + std::to_string(i)));
  ASSERT_EQ(t->slotCount(), 4u);
  hset(*t, t->valAt(0), t->keyAt(3));  // the part is full: this regrows it
  EXPECT_EQ(rawGetStr(*t, "v0").str(), "k3");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rawGetStr(*t, "k" + std::to_string(i)).str(), "v" + std::to_string(i));
  // The same past the scanned sizes, where the new key is also indexed.
  auto u = newLTable();
  for (int i = 0; i < 16; ++i) rawSet(*u, strV("k" + std::to_string(i)), strV("v" + std::to_string(i)));
  ASSERT_EQ(u->hp->used, u->hp->cap);
  hset(*u, u->valAt(5), u->keyAt(15));
  EXPECT_EQ(rawGetStr(*u, "v5").str(), "k15");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rawGetStr(*u, "k" + std::to_string(i)).str(), "v" + std::to_string(i));
}

// The array part grows in place: values and their counts come through
// every growth, insertion and removal, also a value taken from the part
// itself while the growth that takes it moves the part.
TEST(Table, ArrayPartKeepsItsValuesAcrossGrowths) {
  Value shared = strV("partagé");
  auto t = newLTable();
  for (int i = 1; i <= 1000; ++i) rawSet(*t, intV(i), i % 2 ? shared : intV(i));
  EXPECT_EQ(shared.s->refs.load(), 501);
  while (t->arr.size() < t->arr.capacity()) t->arr.push_back(intV(0));
  t->arr.push_back(t->arr[0]);  // full: this push moves the part
  EXPECT_EQ(t->arr.back().str(), "partagé");
  EXPECT_EQ(shared.s->refs.load(), 502);
  while (t->arr.size() < t->arr.capacity()) t->arr.push_back(intV(0));
  insertAt(*t, 1, t->arr[1]);  // the same for an insertion at the front
  EXPECT_EQ(rawGetInt(*t, 1).i, 2);
  EXPECT_EQ(rawGetInt(*t, 2).str(), "partagé");
  EXPECT_EQ(rawGetInt(*t, 1001).i, 1000);
  EXPECT_EQ(removeAt(*t, 2).str(), "partagé");
  EXPECT_EQ(rawGetInt(*t, 2).i, 2);
  // A nil cuts the part; the values after it move to the hash part.
  const int64_t n = rawLen(*t);
  rawSet(*t, intV(10), Value());
  EXPECT_EQ(rawLen(*t), 9);
  EXPECT_EQ(count(*t), n - 1);
  EXPECT_EQ(rawGetInt(*t, 11).str(), "partagé");
  EXPECT_EQ(shared.s->refs.load(), 501);  // one removed above, none cut
  t = Ref<LTable>();
  EXPECT_EQ(shared.s->refs.load(), 1);
}

// Caches read through watched tables hold them by address alone: every
// change to such a table, and its end (after which another table may take
// its address), moves the epoch they check; other tables leave it alone.
TEST(Table, WatchedTablesMoveTheEpoch) {
  auto plain = newLTable();
  auto watched = newLTable();
  watched->watch();
  uint64_t e = detail::watchedEpoch();
  rawSet(*plain, strV("k"), intV(1));
  rawSet(*plain, intV(1), intV(1));
  EXPECT_EQ(detail::watchedEpoch(), e);
  rawSet(*watched, strV("k"), intV(1));
  EXPECT_GT(detail::watchedEpoch(), e);
  e = detail::watchedEpoch();
  rawSet(*watched, strV("k"), intV(2));  // a value replaced in its slot
  EXPECT_GT(detail::watchedEpoch(), e);
  e = detail::watchedEpoch();
  watched = Ref<LTable>();
  EXPECT_GT(detail::watchedEpoch(), e);
}

// A part made with the table's header serves until the table outgrows it,
// then moves out like any other; keys stay in order through both.
TEST(Table, PartMadeWithTheHeader) {
  auto t = newLTableWithKeys(1, 2);
  ASSERT_TRUE(t->partInline);
  rawSet(*t, intV(1), strV("a"));
  rawSet(*t, strV("g"), intV(1));
  rawSet(*t, strV("d"), intV(2));
  EXPECT_TRUE(t->partInline);
  EXPECT_EQ(keysOf(*t), "1=a g=1 d=2 ");
  for (int i = 0; i < 20; ++i) rawSet(*t, strV("k" + std::to_string(i)), intV(i));
  EXPECT_FALSE(t->partInline);
  EXPECT_EQ(rawGetStr(*t, "d").i, 2);
  EXPECT_EQ(rawGetStr(*t, "k19").i, 19);
  EXPECT_EQ(count(*t), 23);
  // Many keys known beforehand: the part is allocated apart, indexed.
  auto big = newLTableWithKeys(0, 40);
  EXPECT_FALSE(big->partInline);
  EXPECT_GE(big->hp->cap, 40u);
}

// Tables hold nothing beyond their header until a key arrives, and a
// constructor's reservation is exact for a small record.
TEST(Table, EmptyTableHasNoHashPart) {
  auto t = newLTable();
  EXPECT_EQ(t->hp, nullptr);
  EXPECT_TRUE(rawGet(*t, strV("x")).isNil());
  EXPECT_EQ(t->findStrKey(strV("x").s), -1);
  auto r = newLTable();
  r->reserveKeys(2);
  rawSet(*r, strV("g"), intV(1));
  rawSet(*r, strV("d"), intV(2));
  EXPECT_EQ(r->hp->cap, 2u);
  EXPECT_EQ(keysOf(*r), "g=1 d=2 ");
}

// A record written in place reads, grows and counts as one filled by
// rawSet: nil values left out, keys in order, larger records indexed.
TEST(Table, RecordsWithFixedKeys) {
  const Value keys[10] = {strV("A"), strV("B"), strV("C"), strV("D"), strV("E"),
                          strV("F"), strV("G"), strV("H"), strV("I"), strV("J")};
  const Value vals[10] = {intV(1), Value(), strV("c"), intV(4), intV(5), intV(6), intV(7), intV(8), intV(9), intV(10)};
  for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(8), size_t(9), size_t(10)}) {
    Ref<LTable> r = newRecord(keys, vals, n);
    auto ref = newLTable();
    for (size_t i = 0; i < n; ++i) rawSet(*ref, keys[i], vals[i]);
    EXPECT_EQ(keysOf(*r), keysOf(*ref)) << n;
    EXPECT_EQ(count(*r), count(*ref)) << n;
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(rawEquals(rawGet(*r, keys[i]), vals[i])) << n << " " << i;
    // Writes after the fact: a new key, a key emptied, then compaction.
    rawSet(*r, strV("Z"), intV(26));
    if (n > 0) rawSet(*r, keys[0], Value());
    compact(*r);
    EXPECT_EQ(rawGetStr(*r, "Z").i, 26);
    EXPECT_EQ(count(*r), count(*ref) + 1 - (n > 0 ? 1 : 0)) << n;
  }
}

// Records of constant keys made and dropped in turn, as a native returning
// one per call does (of any values, or of integers): the freed one is taken again whole only when it
// fits (same key objects, no nil value, nothing counted left in it), and
// every record reads as new, also after the one before was changed, given
// a metatable, walked or made on another thread.
TEST(Table, RecordsReusedAfterTheyDie) {
  const Value keys[3] = {constStrV("R"), constStrV("G"), constStrV("B")};
  const Value other[3] = {constStrV("R"), constStrV("G"), constStrV("ZZZ")};
  const Value plain[3] = {strV("R"), strV("G"), strV("B")};
  LTable* previous = nullptr;
  size_t reused = 0;
  for (int i = 0; i < 300; ++i) {
    Value vals[3] = {intV(i), numV(i + 0.5), i % 7 == 3 ? strV("bleu") : boolV(i % 2 == 0)};
    const Value* ks = i % 11 == 5 ? other : i % 13 == 6 ? plain : keys;
    // Every third record of integers, by the form made for them.
    const int64_t ints[3] = {i, 2 * i, -3 * i};
    const bool byInts = i % 3 == 0;
    if (byInts)
      for (size_t j = 0; j < 3; ++j) vals[j] = intV(ints[j]);
    Ref<LTable> r = byInts ? newRecordInts(ks, ints, i % 17 == 8 ? 2 : 3) : newRecord(ks, vals, i % 17 == 8 ? 2 : 3);
    if (r.get() == previous) ++reused;
    previous = r.get();
    const size_t n = i % 17 == 8 ? 2 : 3;
    ASSERT_EQ(r->refs.load(), 1) << i;
    ASSERT_EQ(r->walks(), nullptr) << i;
    ASSERT_EQ(count(*r), int64_t(n)) << i;
    ASSERT_TRUE(r->arr.empty() && !r->meta) << i;
    for (size_t j = 0; j < n; ++j) ASSERT_TRUE(rawEquals(rawGet(*r, ks[j]), vals[j])) << i << " " << j;
    std::string expect;
    for (size_t j = 0; j < n; ++j) expect += display(ks[j]) + "=" + display(vals[j]) + " ";
    ASSERT_EQ(keysOf(*r), expect) << i;
    // What a program may do to a record before dropping it.
    switch (i % 5) {
      case 1: rawSet(*r, intV(1), intV(9)); break;        // an array part
      case 2: r->meta = newLTable(); break;               // a metatable
      case 3: rawSet(*r, keys[0], Value()); break;        // a key emptied
      case 4: rawSet(*r, keys[1], strV("texte")); break;  // a counted value
      default: {
        TableWalk w(*r);  // a walk that ends before the record
        Value k, v;
        int seen = 0;
        while (w.next(&k, v)) ++seen;
        ASSERT_EQ(seen, int(n));
      }
    }
  }
  EXPECT_GT(reused, 0u);
  // A record made here and dropped on another thread, and the reverse.
  Ref<LTable> mine = newRecord(keys, keys, 3);
  std::thread([&] {
    mine = nullptr;
    const Value vals[3] = {intV(1), intV(2), intV(3)};
    Ref<LTable> r = newRecord(keys, vals, 3);
    EXPECT_EQ(keysOf(*r), "R=1 G=2 B=3 ");
    mine = r;
  }).join();
  EXPECT_EQ(keysOf(*mine), "R=1 G=2 B=3 ");
}

// A constant text is never counted nor freed, wherever it is copied to;
// as a key it finds and is found like any equal text.
TEST(Table, ConstantTextsAreNotCounted) {
  Value k = constStrV("R");
  const int32_t before = k.s->refs.load();
  {
    Value copy = k;
    auto t = newLTable();
    rawSet(*t, copy, intV(1));
    EXPECT_EQ(rawGetStr(*t, "R").i, 1);
    EXPECT_EQ(rawGet(*t, strV("R")).i, 1);
    auto u = newLTable();
    rawSet(*u, strV("R"), intV(2));
    EXPECT_EQ(rawGet(*u, k).i, 2);
    EXPECT_EQ(k.s->refs.load(), before);
  }
  EXPECT_EQ(k.s->refs.load(), before);
  EXPECT_NE(k.s->hash, 0u);  // computed up front: threads only read it
  // Threads copying and dropping it at once leave it as it was.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([k] {
      for (int j = 0; j < 10000; ++j) Value c = k;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(k.s->refs.load(), before);
  EXPECT_EQ(k.str(), "R");
}

TEST(Table, InsertAndRemove) {
  auto t = newLTable();
  EXPECT_TRUE(removeAt(*t, 7).isNil());
  insertAt(*t, 1, strV("b"));
  insertAt(*t, 1, strV("a"));
  insertAt(*t, 3, strV("c"));
  EXPECT_EQ(keysOf(*t), "1=a 2=b 3=c ");
  insertAt(*t, 99, Value());  // nil: nothing, even out of range
  try {
    insertAt(*t, 5, strV("x"));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "position d'insertion hors limites : 5");
  }
  EXPECT_EQ(removeAt(*t, 2).str(), "b");
  EXPECT_EQ(keysOf(*t), "1=a 2=c ");
  try {
    removeAt(*t, 0);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "position de retrait hors limites : 0");
  }
  // A sequence living in the hash part shifts through rawSet.
  auto h = newLTable();
  hset(*h, intV(1), strV("x"));
  hset(*h, intV(2), strV("y"));
  insertAt(*h, 1, strV("w"));
  EXPECT_EQ(rawLen(*h), 3);
  EXPECT_EQ(rawGet(*h, intV(1)).str(), "w");
  EXPECT_EQ(rawGet(*h, intV(3)).str(), "y");
  EXPECT_EQ(removeAt(*h, 1).str(), "w");
  EXPECT_EQ(rawLen(*h), 2);
  EXPECT_EQ(rawGet(*h, intV(2)).str(), "y");
}

TEST(Table, CopyIsShallowAndSharesMeta) {
  auto t = newLTable();
  auto inner = newLTable();
  t->meta = newLTable();
  rawSet(*t, intV(1), tableV(inner));
  rawSet(*t, strV("nom"), strV("x"));
  auto c = copyTable(*t);
  EXPECT_EQ(c->meta.get(), t->meta.get());
  EXPECT_EQ(rawGet(*c, intV(1)).t, inner.get());
  EXPECT_EQ(rawGet(*c, strV("nom")).str(), "x");
}

TEST(Table, Cle) {
  EXPECT_EQ(cle("élève"), "ÉLÈVE");
  EXPECT_EQ(cle("nom_Client2"), "NOM_CLIENT2");
}

TEST(Table, ReferencesAreCounted) {
  auto t = newLTable();
  {
    Value v = tableV(t);
    Value w = v;
    EXPECT_EQ(t->refs.load(), 3);
  }
  EXPECT_EQ(t->refs.load(), 1);
}

TEST(Sem, CountsAndHandsOver) {
  auto s = newSem(0);
  s->post();
  s->post();
  s->wait();
  s->wait();  // two posts let two waits through
  auto lock = newSem(1);
  lock->wait();
  std::atomic<bool> got{false};
  std::atomic<long> tid{0};
  std::thread other([&] {
    tid = callingThreadId();
    lock->wait();
    got = true;
    lock->post();
  });
  EXPECT_TRUE(waitThreadAsleep(tid));
  EXPECT_FALSE(got);
  lock->post();
  other.join();
  EXPECT_TRUE(got);
}
