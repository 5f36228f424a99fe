// The table built-ins, called through a real interpreter with the base
// package opened: directly with values, and from small programs for the
// script comparators and the error positions. The sort is checked against
// Python's sorted() (stable) on data generated once and embedded below,
// and against comparators that are not orderings at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "tests/lang/builtins_fixture.h"

using namespace varno;
using varno::testing::list;

namespace {

struct Base {
  Ref<Interp> I = newInterp();
  std::string out;

  Base() {
    initFonctions();
    openGlobals(*I);
    I->writeOut = [this](const std::string& s) { out += s; };
    setCtx(std::make_shared<ExecCtx>());
  }
  Value builtin(const char* name) { return rawGetStr(*I->builtins, cle(name)); }
  Value call1(const char* name, const ValueList& args) { return first(call(*I, builtin(name), args)); }
  // The message of the error the call raises.
  std::string err(const char* name, const ValueList& args) {
    try {
      call(*I, builtin(name), args);
    } catch (const VarnoError& e) {
      return e.what();
    }
    return "<pas d'erreur>";
  }
  void load(const std::string& src) { varno::load(*I, src, "lib.prg"); }
  Value proc(const char* name) { return rawGetStr(*I->procs, cle(name)); }
  std::string run(const std::string& src) {
    try {
      runMain(*I, {}, varno::load(*I, src, "main.prg"));
    } catch (const VarnoError& e) {
      out += std::string("!") + e.what() + "\n";
    }
    return out;
  }
};

Value ints(const std::vector<int64_t>& xs) {
  std::vector<Value> v;
  for (int64_t x : xs) v.push_back(intV(x));
  return list(v);
}

// t[1..#t] as "a b c" (raw text of each value).
std::string items(const Value& t) {
  std::string s;
  for (int64_t k = 1; k <= rawLen(*t.t); ++k) s += (k > 1 ? " " : "") + rawToString(rawGetInt(*t.t, k));
  return s;
}

std::vector<int64_t> intItems(const Value& t) {
  std::vector<int64_t> v;
  for (int64_t k = 1; k <= rawLen(*t.t); ++k) v.push_back(rawGetInt(*t.t, k).i);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes, keys and values

TEST(TableBuiltins, SizesKeysAndValues) {
  Base b;
  Value t = ints({10, 20});
  rawSet(*t.t, strV("A"), strV("a"));
  rawSet(*t.t, strV("B"), strV("b"));
  rawSet(*t.t, strV("C"), strV("c"));
  rawSet(*t.t, strV("B"), Value());  // removed: in neither list
  EXPECT_EQ(b.call1("taille", {t}).i, 2);
  EXPECT_EQ(b.call1("nbelements", {t}).i, 4);
  EXPECT_EQ(items(b.call1("clefs", {t})), "1 2 A C");
  EXPECT_EQ(items(b.call1("valeurs", {t})), "10 20 a c");
  EXPECT_EQ(b.call1("clefs", {t}).t->arr[0].kind, vkInt);

  EXPECT_TRUE(b.call1("aclef", {t, strV("A")}).b);
  EXPECT_FALSE(b.call1("aclef", {t, strV("B")}).b);
  EXPECT_FALSE(b.call1("aclef", {t, strV("a")}).b);  // string keys keep their case
  EXPECT_TRUE(b.call1("aclef", {t, numV(2.0)}).b);
  EXPECT_FALSE(b.call1("aclef", {t}).b);

  Value empty = tableV(newLTable());
  EXPECT_EQ(b.call1("taille", {empty}).i, 0);
  EXPECT_EQ(b.call1("nbelements", {empty}).i, 0);
  EXPECT_EQ(rawLen(*b.call1("clefs", {empty}).t), 0);

  // A sequence held in the hash part: 1, 2 and 4 give the length 2.
  Value h = tableV(newLTable());
  for (int64_t k : {1, 2, 4}) hset(*h.t, intV(k), intV(k * 10));
  EXPECT_EQ(b.call1("taille", {h}).i, 2);
  EXPECT_EQ(b.call1("nbelements", {h}).i, 3);
  EXPECT_EQ(items(b.call1("clefs", {h})), "1 2 4");
}

TEST(TableBuiltins, CopyAndMetatables) {
  Base b;
  Value inner = ints({1});
  Value src = list({intV(1), inner});
  auto mt = newLTable();
  src.t->meta = mt;
  Value c = b.call1("copier", {src});
  ASSERT_EQ(c.kind, vkTable);
  EXPECT_NE(c.t, src.t);
  EXPECT_EQ(c.t->meta.get(), mt.get());
  rawSet(*c.t, intV(1), intV(99));
  EXPECT_EQ(rawGetInt(*src.t, 1).i, 1);
  rawSet(*rawGetInt(*c.t, 2).t, intV(1), intV(7));  // the nested table is shared
  EXPECT_EQ(rawGetInt(*inner.t, 1).i, 7);

  Value t = tableV(newLTable());
  Value m = tableV(newLTable());
  Value r = b.call1("fixermetatable", {t, m});
  EXPECT_EQ(r.t, t.t);
  EXPECT_EQ(b.call1("obtenirmetatable", {t}).t, m.t);
  EXPECT_EQ(b.err("fixermetatable", {t, intV(1)}), "fixermetatable : la métatable doit être une table ou nul");
  EXPECT_EQ(t.t->meta.get(), m.t);  // kept after the error
  b.call1("fixermetatable", {t, Value()});
  EXPECT_EQ(t.t->meta.get(), nullptr);
  EXPECT_TRUE(b.call1("obtenirmetatable", {t}).isNil());
  EXPECT_TRUE(b.call1("obtenirmetatable", {intV(5)}).isNil());
  EXPECT_TRUE(b.call1("obtenirmetatable", {}).isNil());

  struct Obj : HostObject {};
  auto* o = new Obj();
  o->typeName = "chose";
  o->meta = mt;
  EXPECT_EQ(b.call1("obtenirmetatable", {userV(o)}).t, mt.get());
}

TEST(TableBuiltins, RawReadAndWrite) {
  Base b;
  b.load(
      "procedure lire(t, k)\n retourner 'meta'\nfinprocedure\n"
      "procedure ecrire(t, k, v)\nfinprocedure\n");
  Value t = tableV(newLTable());
  auto mt = newLTable();
  rawSet(*mt, strV("__INDEX"), b.proc("lire"));
  rawSet(*mt, strV("__NEWINDEX"), b.proc("ecrire"));
  t.t->meta = mt;
  EXPECT_EQ(index(*b.I, t, strV("X")).str(), "meta");
  EXPECT_TRUE(b.call1("lirebrut", {t, strV("X")}).isNil());
  EXPECT_EQ(b.call1("ecrirebrut", {t, strV("X"), intV(3)}).t, t.t);
  EXPECT_EQ(b.call1("lirebrut", {t, strV("X")}).i, 3);
  b.call1("ecrirebrut", {t, strV("X")});  // a missing value removes
  EXPECT_TRUE(b.call1("lirebrut", {t, strV("X")}).isNil());

  EXPECT_EQ(b.err("ecrirebrut", {t}), "clef de table nulle");
  EXPECT_EQ(b.err("ecrirebrut", {t, Value(), intV(1)}), "clef de table nulle");
  EXPECT_EQ(b.err("ecrirebrut", {t, numV(std::nan("")), intV(1)}), "clef de table invalide (nan)");
  EXPECT_EQ(count(*t.t), 0);
}

// ---------------------------------------------------------------------------
// Insertion and removal

TEST(TableBuiltins, InsertAndRemove) {
  Base b;
  struct Case {
    const char* fname;
    std::vector<int64_t> start;
    ValueList rest;      // the arguments after the table
    const char* result;  // raw text of the result ("t" for the table itself)
    const char* after;
  };
  const Case cases[] = {
      {"inserer", {1, 2, 3}, {intV(4)}, "t", "1 2 3 4"},
      {"inserer", {1, 2, 3}, {intV(9), intV(4)}, "t", "1 2 3 9"},
      {"inserer", {1, 2, 3}, {intV(9), intV(1)}, "t", "9 1 2 3"},
      {"inserer", {1, 2, 3}, {intV(9), strV("2")}, "t", "1 9 2 3"},
      {"inserer", {1, 2, 3}, {Value()}, "t", "1 2 3"},
      {"inserer", {1, 2, 3}, {}, "t", "1 2 3"},
      {"inserer", {1, 2, 3}, {Value(), intV(99)}, "t", "1 2 3"},  // nil: the position is not checked for range
      {"inserer", {}, {intV(5)}, "t", "5"},
      {"retirer", {10, 20, 30}, {}, "30", "10 20"},
      {"retirer", {10, 20, 30}, {intV(1)}, "10", "20 30"},
      {"retirer", {10, 20, 30}, {Value()}, "30", "10 20"},
      {"retirer", {}, {}, "", ""},
      {"retirer", {}, {intV(7)}, "", ""},
  };
  for (const Case& c : cases) {
    Value t = ints(c.start);
    ValueList args{t};
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    Value r = b.call1(c.fname, args);
    std::string label = std::string(c.fname) + " sur " + items(ints(c.start));
    if (std::string(c.result) == "t")
      EXPECT_EQ(r.t, t.t) << label;
    else
      EXPECT_EQ(rawToString(r), c.result) << label;
    EXPECT_EQ(items(t), c.after) << label;
  }

  // A sequence held in the hash part shifts there.
  Value h = tableV(newLTable());
  for (int64_t k : {1, 2, 3}) hset(*h.t, intV(k), intV(k));
  b.call1("inserer", {h, intV(0), intV(1)});
  EXPECT_EQ(items(h), "0 1 2 3");
  EXPECT_EQ(b.call1("retirer", {h, intV(2)}).i, 1);
  EXPECT_EQ(items(h), "0 2 3");
}

TEST(TableBuiltins, ArgumentAndRangeErrors) {
  Base b;
  Value t = ints({10, 20, 30});
  struct Case {
    const char* fname;
    ValueList args;
    const char* message;
  };
  const Case cases[] = {
      {"taille", {intV(5)}, "argument n°1 invalide pour « taille » (table attendue, nombre reçu)"},
      {"nbelements", {}, "argument n°1 invalide pour « nbelements » (table attendue, nul reçu)"},
      {"clefs", {strV("x")}, "argument n°1 invalide pour « clefs » (table attendue, chaine reçu)"},
      {"copier", {boolV(true)}, "argument n°1 invalide pour « copier » (table attendue, logique reçu)"},
      {"inserer", {t, intV(1), intV(0)}, "position d'insertion hors limites : 0"},
      {"inserer", {t, intV(1), intV(5)}, "position d'insertion hors limites : 5"},
      {"inserer", {t, Value(), Value()}, "argument n°3 invalide pour « inserer » (nombre attendu, nul reçu)"},
      {"inserer", {t, intV(1), numV(1.5)}, "argument n°3 invalide pour « inserer » (nombre entier attendu)"},
      {"retirer", {t, intV(5)}, "position de retrait hors limites : 5"},
      {"retirer", {t, intV(0)}, "position de retrait hors limites : 0"},
      {"retirer", {t, strV("x")}, "argument n°2 invalide pour « retirer » (nombre attendu, chaine reçu)"},
      {"trier", {t, intV(5)}, "trier : procédure de comparaison attendue (@NOM)"},
      {"trier", {Value()}, "argument n°1 invalide pour « trier » (table attendue, nul reçu)"},
      {"appeler", {}, "appeler : procédure attendue"},
      {"appeler", {Value()}, "appel impossible d'une valeur de type nul"},
  };
  for (const Case& c : cases) EXPECT_EQ(b.err(c.fname, c.args), c.message) << c.fname;
  EXPECT_EQ(items(t), "10 20 30");
}

// Errors raised from a program carry the position of the call.
TEST(TableBuiltins, ErrorsInAProgram) {
  Base b;
  EXPECT_EQ(b.run("t = {10, 20, 30}\n\nx = retirer(t, 5)\n"), "!main.prg:3: position de retrait hors limites : 5\n");
}

// ---------------------------------------------------------------------------
// Sorting

// Texts are sorted byte for byte (unsigned), whatever their first eight
// bytes share: lengths on both sides of eight, common prefixes longer than
// eight, zero bytes (which pad a short text's prefix too), bytes above 0x7f
// and equal texts.
TEST(TableBuiltins, SortTextsInByteOrder) {
  Base b;
  std::mt19937 gen(7);
  const std::string alphabet("\0a\x7f\x80\xff", 5);
  const std::string stems[] = {"", "abcdefgh", "abcdefg", "abcdefghij"};
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string t = stems[gen() % 4];
    for (size_t k = gen() % 11; k > 0; --k) t += alphabet[gen() % alphabet.size()];
    texts.push_back(t);
  }
  std::vector<Value> values;
  for (const std::string& t : texts) values.push_back(strV(t));
  Value list = tableV(newLTable());
  list.t->arr = std::move(values);
  b.call1("trier", {list});
  std::sort(texts.begin(), texts.end());
  ASSERT_EQ(list.t->arr.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(list.t->arr[i].str(), texts[i]) << "position " << i;
}

TEST(TableBuiltins, SortDefaultOrderMatchesPython) {
  Base b;
  const std::vector<int64_t> data = {-8,  -30, -31, 34,  3,   -38, 28,  7,   -29, 26,  4,   -31, -14, -41, -37,
                                     29,  16,  30,  43,  -10, -10, 14,  47,  16,  35,  -26, 29,  41,  -24, 18,
                                     37,  28,  20,  -26, -49, 6,   -37, 5,   -9,  6,   -46, -20, -13, -38, 27,
                                     -11, -4,  -43, 49,  -13, 34,  -39, -48, -5,  -26, -49, -35};
  const std::vector<int64_t> sorted = {-49, -49, -48, -46, -43, -41, -39, -38, -38, -37, -37, -35, -31, -31, -30,
                                       -29, -26, -26, -26, -24, -20, -14, -13, -13, -11, -10, -10, -9,  -8,  -5,
                                       -4,  3,   4,   5,   6,   6,   7,   14,  16,  16,  18,  20,  26,  27,  28,
                                       28,  29,  29,  30,  34,  34,  35,  37,  41,  43,  47,  49};
  Value t = ints(data);
  EXPECT_EQ(b.call1("trier", {t}).t, t.t);
  EXPECT_EQ(intItems(t), sorted);

  const char* words[] = {"",    "ec",   "b",    "Z",    "",     "Zceb", "ZXe",  "ab", "Z",    "XYeX", "ZYb",
                         "dec", "aZbb", "cX",   "XaZa", "dbbe", "c",    "eZab", "cb", "Zcaa", "",     "",
                         "Yc",  "cada", "aXYd", "cX",   "YeYd", "e",    "bZbY", "Y",  "X",    "X",    "ca"};
  const char* wordsSorted =
      "    X X XYeX XaZa Y Yc YeYd Z Z ZXe ZYb Zcaa Zceb aXYd aZbb ab b bZbY c cX cX ca cada cb dbbe dec e eZab ec";
  std::vector<Value> w;
  for (const char* s : words) w.push_back(strV(s));
  Value ws = list(w);
  b.call1("trier", {ws});
  EXPECT_EQ(items(ws), wordsSorted);

  // Integers and floats compare by value; a float stays a float.
  Value mixed = list({numV(2.5), intV(1), intV(3), numV(-0.5)});
  b.call1("trier", {mixed});
  EXPECT_EQ(items(mixed), "-0.5 1 2.5 3");

  // Numbers and texts do not compare: the error of `<`, and t unchanged.
  // Merges start from the end of the list, so "a" meets 1 first.
  Value bad = list({intV(3), strV("a"), intV(1)});
  EXPECT_EQ(b.err("trier", {bad}), "comparaison « < » impossible entre chaine et nombre");
  EXPECT_EQ(items(bad), "3 a 1");

  // A sequence held in the hash part is sorted and written back.
  Value h = tableV(newLTable());
  for (int64_t k : {1, 2, 3}) hset(*h.t, intV(k), intV(4 - k));
  b.call1("trier", {h});
  EXPECT_EQ(items(h), "1 2 3");
  EXPECT_EQ(b.call1("taille", {h}).i, 3);

  Value empty = tableV(newLTable());
  EXPECT_EQ(b.call1("trier", {empty}).t, empty.t);
}

// Records sorted by one field with a script comparator keep the input order
// of equal fields, as Python's sorted() does.
TEST(TableBuiltins, SortIsStableWithAComparator) {
  Base b;
  b.load(
      "procedure croissant(a, b)\n retourner a.k < b.k\nfinprocedure\n"
      "procedure decroissant(a, b)\n retourner a.k > b.k\nfinprocedure\n"
      "procedure jamais(a, b)\n retourner faux\nfinprocedure\n"
      "procedure muet(a, b)\nfinprocedure\n");
  const std::vector<int64_t> keys = {2, 2, 3, 6, 2, 1, 3, 6, 5, 1, 1, 1, 4, 5, 4, 1, 6, 4, 5, 4, 5,
                                     3, 4, 1, 1, 5, 1, 0, 2, 3, 3, 5, 3, 0, 1, 1, 4, 6, 4, 1, 2, 1,
                                     5, 0, 6, 4, 3, 5, 6, 5, 4, 2, 4, 0, 4, 6, 1, 0, 1, 3, 4};
  const std::vector<int64_t> asc = {28, 34, 44, 54, 58, 6,  10, 11, 12, 16, 24, 25, 27, 35, 36, 40, 42, 57, 59, 1,  2,
                                    5,  29, 41, 52, 3,  7,  22, 30, 31, 33, 47, 60, 13, 15, 18, 20, 23, 37, 39, 46, 51,
                                    53, 55, 61, 9,  14, 19, 21, 26, 32, 43, 48, 50, 4,  8,  17, 38, 45, 49, 56};
  const std::vector<int64_t> desc = {4,  8,  17, 38, 45, 49, 56, 9,  14, 19, 21, 26, 32, 43, 48, 50, 13, 15, 18, 20, 23,
                                     37, 39, 46, 51, 53, 55, 61, 3,  7,  22, 30, 31, 33, 47, 60, 1,  2,  5,  29, 41, 52,
                                     6,  10, 11, 12, 16, 24, 25, 27, 35, 36, 40, 42, 57, 59, 28, 34, 44, 54, 58};
  auto records = [&] {
    std::vector<Value> rs;
    for (size_t i = 0; i < keys.size(); ++i) rs.push_back(record({{"k", intV(keys[i])}, {"n", intV(int64_t(i + 1))}}));
    return list(rs);
  };
  auto tags = [](const Value& t) {
    std::vector<int64_t> v;
    for (int64_t k = 1; k <= rawLen(*t.t); ++k) v.push_back(get(*rawGetInt(*t.t, k).t, "n").i);
    return v;
  };
  std::vector<int64_t> input;
  for (size_t i = 0; i < keys.size(); ++i) input.push_back(int64_t(i + 1));

  struct Case {
    const char* proc;
    const std::vector<int64_t>& want;
  };
  const Case cases[] = {{"croissant", asc}, {"decroissant", desc}, {"jamais", input}, {"muet", input}};
  for (const Case& c : cases) {
    Value t = records();
    EXPECT_EQ(b.call1("trier", {t, b.proc(c.proc)}).t, t.t) << c.proc;
    EXPECT_EQ(tags(t), c.want) << c.proc;
  }

  // The same from a program, with a procedure reference.
  EXPECT_EQ(b.run("t = {{k = 2, n = 'a'}, {k = 1, n = 'b'}, {k = 2, n = 'c'}}\n"
                  "x = trier(t, @croissant)\n? t[1].n, t[2].n, t[3].n, x = t\n"),
            "b a c vrai\n");
}

// The comparator is asked (a, b), then (b, a) when the first answer is not
// true; a merge whose halves are already in order costs one comparison.
TEST(TableBuiltins, SortComparatorProtocol) {
  Base b;
  std::vector<std::string> calls;
  Value less = fnV("moins", [&](Interp&, const ValueList& a) -> ValueList {
    calls.push_back(rawToString(a.at(0)) + "," + rawToString(a.at(1)));
    return {boolV(a.at(0).i < a.at(1).i)};
  });
  Value t = ints({2, 1});
  b.call1("trier", {t, less});
  EXPECT_EQ(items(t), "1 2");
  EXPECT_EQ(calls, (std::vector<std::string>{"2,1", "1,2", "2,1", "1,2"}));

  calls.clear();
  Value sorted = ints({1, 2, 3, 4, 5, 6, 7, 8});
  b.call1("trier", {sorted, less});
  EXPECT_EQ(calls.size(), 7u);  // 4 + 2 + 1 merges, one question each
  EXPECT_EQ(items(sorted), "1 2 3 4 5 6 7 8");
}

// Comparators that are not orderings, that fail, that stop or that change
// the table: no crash, and the table ends either untouched or as a
// permutation of its values.
TEST(TableBuiltins, SortSurvivesBadComparators) {
  Base b;
  std::mt19937 rng(12345);
  Value coin = fnV("hasard", [&](Interp&, const ValueList&) -> ValueList { return {boolV(rng() & 1)}; });
  for (int64_t n : {2, 3, 7, 16, 33, 100, 257}) {
    for (int round = 0; round < 5; ++round) {
      std::vector<int64_t> data;
      for (int64_t i = 0; i < n; ++i) data.push_back(int64_t(rng() % 20));
      Value t = ints(data);
      b.call1("trier", {t, coin});
      std::vector<int64_t> got = intItems(t);
      ASSERT_EQ(got.size(), data.size()) << n;
      std::sort(got.begin(), got.end());
      std::sort(data.begin(), data.end());
      EXPECT_EQ(got, data) << n;
    }
  }

  // An error in the tenth call: the error passes and t is unchanged.
  int calls = 0;
  Value failing = fnV("casse", [&](Interp&, const ValueList& a) -> ValueList {
    if (++calls == 10) rtError("raté");
    return {boolV(a.at(0).i < a.at(1).i)};
  });
  Value t = ints({5, 4, 3, 2, 1, 0, 9, 8, 7, 6});
  EXPECT_EQ(b.err("trier", {t, failing}), "raté");
  EXPECT_EQ(items(t), "5 4 3 2 1 0 9 8 7 6");

  // A stop request during the sort ends it; t is unchanged.
  Value stopping = fnV("stop", [&](Interp& I, const ValueList& a) -> ValueList {
    I.stop = true;
    return {boolV(a.at(0).i < a.at(1).i)};
  });
  EXPECT_THROW(b.call1("trier", {t, stopping}), VarnoStop);
  b.I->stop = false;
  EXPECT_EQ(items(t), "5 4 3 2 1 0 9 8 7 6");

  // A comparator that empties the table: the values read at the start are
  // sorted and written back.
  Value clearing = fnV("vide", [&](Interp&, const ValueList& a) -> ValueList {
    t.t->arr.clear();
    return {boolV(a.at(0).i < a.at(1).i)};
  });
  b.call1("trier", {t, clearing});
  EXPECT_EQ(items(t), "0 1 2 3 4 5 6 7 8 9");
}

// ---------------------------------------------------------------------------
// Calling

TEST(TableBuiltins, Appeler) {
  Base b;
  b.load(
      "procedure f(a, b)\n retourner a * 10 + b\nfinprocedure\n"
      "procedure rien\nfinprocedure\n");
  EXPECT_EQ(b.call1("appeler", {b.proc("f"), intV(1), intV(2)}).i, 12);
  EXPECT_TRUE(b.call1("appeler", {b.proc("rien"), intV(1)}).isNil());
  Value two = fnV("deux", [](Interp&, const ValueList& a) -> ValueList { return {intV(int64_t(a.size())), intV(2)}; });
  ValueList all = call(*b.I, b.builtin("appeler"), {two, intV(7), Value(), intV(9)});
  ASSERT_EQ(all.size(), 1u);  // the first result only
  EXPECT_EQ(all[0].i, 3);
  EXPECT_EQ(b.run("? appeler(@f, 4, 5)\n"), "45\n");
}
