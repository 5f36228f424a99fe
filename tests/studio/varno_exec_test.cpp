// The pure parts of varno.executer: value texts of a pause, error
// positions found in messages, breakpoint paths.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "studio/varno_exec.h"

namespace varno {
namespace {

// Here n counts copies of s, not bytes: forty "é" fill 80 bytes.
std::string rep(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The limit applies to the raw bytes inside the quotes; the quotes and the "…" come on top. "é"
// takes two bytes, so 41 of them (82 bytes) are cut at 80 and keep 40. With "x" in front, byte 80
// falls inside the fortieth "é": the cut moves back to 79 and keeps 39.
TEST(VarnoExec, ShortTextOfStrings) {
  const struct {
    std::string in, out;
  } cases[] = {
      {rep("a", 80), "\"" + rep("a", 80) + "\""},
      {rep("a", 81), "\"" + rep("a", 80) + "…\""},
      {"a\nb", "\"a\\nb\""},
      // Cut at 80 bytes, back to a character start when that splits one.
      {rep("é", 41), "\"" + rep("é", 40) + "…\""},
      {"x" + rep("é", 41), "\"x" + rep("é", 39) + "…\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shortText(0, strV(c.in)), c.out) << c.in;
}

TEST(VarnoExec, ShortTextOfTables) {
  auto list = newLTable();
  for (int i = 1; i <= 9; ++i) rawSet(*list, intV(i), intV(i * 10));
  EXPECT_EQ(shortText(0, tableV(list)), "{[1]=10, [2]=20, [3]=30, [4]=40, [5]=50, [6]=60, [7]=70, [8]=80, … (9)}");
  EXPECT_EQ(shortText(1, tableV(list)), "{…}");
  // Field names show in capitals, and a nested table is "{…}" even when it is empty.
  Value rec = record({{"nom", strV("Ada")}, {"sous", tableV(newLTable())}});
  EXPECT_EQ(shortText(0, rec), "{NOM=\"Ada\", SOUS={…}}");
  EXPECT_EQ(shortText(0, Value()), "nul");
  EXPECT_EQ(kindOf(intV(1)), "entier");
  EXPECT_EQ(kindOf(numV(1.5)), "décimal");
  EXPECT_EQ(kindOf(strV("a")), "chaine");
}

TEST(VarnoExec, LocateFindsTheFirstProgramPosition) {
  const struct {
    const char* msg;
    const char* source;
    int64_t line;
  } cases[] = {
      {"/a/b.PRG:12: division par zéro", "/a/b.PRG", 12},
      {"x.prg:3: y.prg:4: z", "x.prg", 3},
      {"fichier.prg: sans ligne", "fichier.prg", 0},
      {"aucune position", "", 0},
  };
  for (const auto& c : cases) {
    auto [source, line] = locate(c.msg);
    EXPECT_EQ(source, c.source) << c.msg;
    EXPECT_EQ(line, c.line) << c.msg;
  }
}

TEST(VarnoExec, BreakpointPathsAreAbsoluteFromTheCurrentFolder) {
  EXPECT_EQ(normSource(""), "");
  EXPECT_EQ(normSource("/a/./b/../c.prg"), "/a/c.prg");
  // The expected path is built at run time, since it depends on the folder the test is started
  // from.
  EXPECT_EQ(normSource("d/e.prg"), normalizePath(*currentDir() + "/d/e.prg"));
  auto t = newLTable();
  rawSet(*t, intV(1), intV(3));
  rawSet(*t, intV(2), strV("x"));
  rawSet(*t, intV(3), strV("7"));
  // The number 3 and the numeric text "7" are kept and "x" is skipped; a value that is no table
  // gives an empty list.
  EXPECT_EQ(lineList(tableV(t)), (std::vector<int64_t>{3, 7}));
  EXPECT_TRUE(lineList(strV("3")).empty());
}

}  // namespace
}  // namespace varno
