// Number built-ins of package base, called through a real interpreter:
// results with their kinds (integer or float), argument errors, max/min
// ties and NaN, and the random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/lang/builtins_fixture.h"

using namespace varno;
using namespace varno::testing;

namespace {

// One row of the table-driven tests: fn is called with args and the outcome is compared with want.
// Results reads want as the text show() gives; Errors reads it as the exact message of the
// exception.
struct NumberCase {
  const char* fn;
  // An empty list calls with no argument at all, which differs from a list holding Value(), an
  // explicit nul: atan(1) is accepted, but atan(1, nul) is an error.
  ValueList args;
  std::string want;
};

// NaN is unequal to itself, so rows using it can only be checked through the text "reel nan", not
// by comparing doubles.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The kind word in each expected text matters as much as the digits: entier(8999999999999999.0) is
// an integer, while 9e15 stays a float. mod takes the sign of the divisor: -7 = 3 * (-3) + 2 gives
// 2, and 7 = (-3) * (-3) - 2 gives -2. On a tie max and min keep the earlier argument, so max(2,
// 2.0) is "entier 2" and min(2.0, 2) is "reel 2". arrondi moves halves away from zero: 2.5 gives 3
// and -2.5 gives -3.
TEST(NumberBuiltins, Results) {
  Builtins b;
  // Float texts of the mathematical functions from Python's math module
  // (repr of math.atan2(1, -1), math.log(8) / math.log(2), ...).
  const std::vector<NumberCase> cases = {
      {"abs", {I(-5)}, "entier 5"},
      {"abs", {N(-2.0)}, "reel 2"},
      {"abs", {S("-3,5")}, "reel 3.5"},
      {"abs", {B(true)}, "entier 1"},
      {"abs", {S(" 7 ")}, "entier 7"},
      {"abs", {I(INT64_MIN)}, "reel 9.223372036854776e+18"},
      {"entier", {N(2.7)}, "entier 2"},
      {"entier", {N(-2.7)}, "entier -2"},
      {"entier", {N(1e20)}, "reel 1e+20"},
      {"entier", {I(int64_t(1) << 62)}, "reel 4.611686018427388e+18"},
      {"entier", {N(8999999999999999.0)}, "entier 8999999999999999"},
      {"entier", {N(9e15)}, "reel 9000000000000000.0"},
      {"entier", {N(-0.5)}, "entier 0"},
      {"plancher", {N(-2.5)}, "entier -3"},
      {"plancher", {I(4)}, "entier 4"},
      {"plafond", {N(-2.5)}, "entier -2"},
      {"plafond", {S("2,1")}, "entier 3"},
      {"plafond", {N(INFINITY)}, "reel inf"},
      {"arrondi", {N(2.5)}, "entier 3"},
      {"arrondi", {N(-2.5)}, "entier -3"},
      {"arrondi", {N(-0.4)}, "entier 0"},
      {"arrondi", {N(1234.5678), I(2)}, "reel 1234.57"},
      {"arrondi", {I(1234), I(-2)}, "entier 1200"},
      {"arrondi", {I(1250), N(-2)}, "entier 1300"},
      {"arrondi", {I(5), I(2)}, "reel 5"},
      {"arrondi", {N(0.125), I(2)}, "reel 0.13"},
      {"arrondi", {N(2.675), I(2)}, "reel 2.68"},  // 2.675 * 100 rounds to 267.5 (Python agrees)
      {"arrondi", {N(7.5), Value()}, "entier 8"},
      {"arrondi", {N(1.45), S("1")}, "reel 1.5"},
      {"arrondi", {N(1.5), I(400)}, "reel 1.5"},      // more decimals than a float has
      {"arrondi", {N(1e300), I(20)}, "reel 1e+300"},  // x * 10^20 overflows: unchanged
      {"arrondi", {I(1234), I(-400)}, "entier 0"},
      {"racine", {I(16)}, "entier 4"},
      {"racine", {I(2)}, "reel 1.4142135623730951"},
      {"racine", {N(-0.0)}, "entier 0"},
      {"racine", {N(kNaN)}, "reel nan"},
      {"mod", {I(7), I(3)}, "entier 1"},
      {"mod", {I(-7), I(3)}, "entier 2"},
      {"mod", {I(7), I(-3)}, "entier -2"},
      {"mod", {I(-7), I(-3)}, "entier -1"},
      {"mod", {N(7.5), I(2)}, "reel 1.5"},
      {"mod", {N(-7.5), I(2)}, "reel 0.5"},
      {"mod", {S("7"), S("3")}, "entier 1"},
      {"mod", {I(INT64_MAX), I(-1)}, "entier 0"},
      {"mod", {I(INT64_MIN), I(-1)}, "entier 0"},
      {"max", {I(3), N(7.5), I(2)}, "reel 7.5"},
      {"min", {S("pomme"), S("abricot"), S("poire")}, "chaine abricot"},
      {"max", {S("10"), S("9")}, "chaine 9"},
      {"max", {I(5)}, "entier 5"},
      {"max", {B(true)}, "logique vrai"},
      {"max", {I(2), N(2.0)}, "entier 2"},
      {"min", {N(2.0), I(2)}, "reel 2"},
      {"max", {I(1), I(3), N(3.0)}, "entier 3"},
      {"max", {N(kNaN), I(5)}, "reel nan"},  // a leading NaN is never replaced
      {"max", {I(1), N(kNaN), I(3)}, "entier 3"},
      {"min", {I(1), N(kNaN), I(0)}, "entier 0"},
      {"min", {I(INT64_MAX), I(INT64_MAX - 1)}, "entier 9223372036854775806"},
      {"sin", {I(0)}, "reel 0"},
      {"sin", {I(1)}, "reel 0.8414709848078965"},
      {"cos", {I(0)}, "reel 1"},
      {"tan", {S("0")}, "reel 0"},
      {"asin", {I(2)}, "reel nan"},
      {"acos", {I(-1)}, "reel 3.141592653589793"},
      {"atan", {I(1), I(-1)}, "reel 2.356194490192345"},
      {"atan", {I(1)}, "reel 0.7853981633974483"},
      {"atan", {I(1), I(-1), S("ignoré")}, "reel 2.356194490192345"},
      {"exp", {I(0)}, "reel 1"},
      {"exp", {I(1)}, "reel 2.718281828459045"},
      {"log", {I(8), I(2)}, "reel 3"},
      {"log", {I(1000), I(10)}, "reel 2.9999999999999996"},
      {"log", {I(0)}, "reel -inf"},
      {"log", {I(-1)}, "reel nan"},
      {"pi", {}, "reel 3.141592653589793"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every row
  // that differs.
  for (const NumberCase& c : cases) EXPECT_EQ(show(b.call1(c.fn, c.args)), c.want) << c.fn << " -> " << c.want;
}

// -0.0 == 0.0 holds, so an equality check could not tell whether the sign was removed; only
// signbit can.
TEST(NumberBuiltins, AbsClearsTheSignOfZero) {
  Builtins b;
  Value v = b.call1("abs", {N(-0.0)});
  // The field n is meaningful only for a float, so the kind is settled before it is read.
  ASSERT_EQ(v.kind, vkNum);
  EXPECT_FALSE(std::signbit(v.n));
}

// Some rows fix the order of the checks: mod("a", 0) reports its first argument, not the zero
// divisor. The comparison messages fix the operand order too: min puts the new candidate on the
// left of "<", while max puts the current best on the left of ">".
TEST(NumberBuiltins, Errors) {
  Builtins b;
  const std::vector<NumberCase> cases = {
      {"abs", {S("x")}, "argument n°1 invalide pour « abs » (nombre attendu, chaine reçu)"},
      {"entier", {}, "argument n°1 invalide pour « entier » (nombre attendu, nul reçu)"},
      {"plancher", {fnV("f", nullptr)}, "argument n°1 invalide pour « plancher » (nombre attendu, procedure reçu)"},
      {"racine", {I(-1)}, "racine d'un nombre négatif"},
      {"racine", {N(-1e-300)}, "racine d'un nombre négatif"},
      {"mod", {I(7), I(0)}, "modulo par zéro"},
      {"mod", {N(7.5), N(-0.0)}, "modulo par zéro"},
      {"mod", {S("a"), I(0)}, "argument n°1 invalide pour « mod » (nombre attendu, chaine reçu)"},
      {"mod", {I(1)}, "argument n°2 invalide pour « mod » (nombre attendu, nul reçu)"},
      {"max", {}, "max : au moins un argument attendu"},
      {"min", {}, "min : au moins un argument attendu"},
      {"max", {I(1), S("a")}, "comparaison « > » impossible entre nombre et chaine"},
      {"min", {I(1), S("a")}, "comparaison « < » impossible entre chaine et nombre"},
      // decimales (argument 2) is read before x.
      {"arrondi", {S("x"), tableV(newLTable())}, "argument n°2 invalide pour « arrondi » (nombre attendu, table reçu)"},
      {"arrondi", {S("x")}, "argument n°1 invalide pour « arrondi » (nombre attendu, chaine reçu)"},
      {"aleatoire", {N(2.5)}, "argument n°1 invalide pour « aleatoire » (nombre entier attendu)"},
      {"aleatoire", {S("six")}, "argument n°1 invalide pour « aleatoire » (nombre attendu, chaine reçu)"},
      {"atan", {I(1), Value()}, "argument n°2 invalide pour « atan » (nombre attendu, nul reçu)"},
      {"log", {I(1), S("e")}, "argument n°2 invalide pour « log » (nombre attendu, chaine reçu)"},
      {"sin", {S("")}, "argument n°1 invalide pour « sin » (nombre attendu, chaine reçu)"},
      {"exp", {tableV(newLTable())}, "argument n°1 invalide pour « exp » (nombre attendu, table reçu)"},
  };
  // A row that raises nothing fails twice: errorOf records a failure and returns "", which matches
  // no expected message.
  for (const NumberCase& c : cases) EXPECT_EQ(b.errorOf(c.fn, c.args), c.want) << c.fn;
}

// Without an argument or with nul the result is a float in [0, 1); with a limit n it is an integer
// from 1 to n, and a limit below 1 gives 1.
TEST(NumberBuiltins, AleatoireRanges) {
  Builtins b;
  double sum = 0;
  for (int i = 0; i < 10000; ++i) {
    // Odd turns pass no argument and even turns pass nul, so both forms feed the same average.
    Value v = b.call1("aleatoire", i % 2 ? ValueList{} : ValueList{Value()});
    ASSERT_EQ(v.kind, vkNum);
    ASSERT_GE(v.n, 0.0);
    ASSERT_LT(v.n, 1.0);
    sum += v.n;
  }
  // The mean of 10000 uniform draws has a standard deviation near 0.003, so a tolerance of 0.05
  // does not fail by chance.
  EXPECT_NEAR(sum / 10000, 0.5, 0.05);

  // Seven slots let a result from 1 to 6 serve directly as the index; slot 0 stays unused. The
  // range assertions below run before the increment and keep it in bounds.
  std::vector<int> seen(7, 0);
  for (int i = 0; i < 6000; ++i) {
    Value v = b.call1("aleatoire", {i % 2 ? I(6) : S("6")});
    ASSERT_EQ(v.kind, vkInt);
    ASSERT_GE(v.i, 1);
    ASSERT_LE(v.i, 6);
    ++seen[size_t(v.i)];
  }
  // With 6000 rolls a face's count has a standard deviation of about 29, so 800 lies roughly seven
  // deviations under the expected 1000.
  for (int k = 1; k <= 6; ++k) EXPECT_GT(seen[size_t(k)], 800) << k;  // about 1000 each

  // A whole float such as 1.0 is accepted as a limit, unlike 2.5 in Errors, and false counts as 0.
  for (const Value& n : {I(1), I(0), I(-5), I(INT64_MIN), N(1.0), B(false)})
    EXPECT_EQ(show(b.call1("aleatoire", {n})), "entier 1") << show(n);

  std::set<int64_t> big;
  for (int i = 0; i < 100; ++i) {
    // No upper bound is asserted, since no int64_t can exceed this limit.
    Value v = b.call1("aleatoire", {I(INT64_MAX)});
    ASSERT_EQ(v.kind, vkInt);
    ASSERT_GE(v.i, 1);
    big.insert(v.i);
  }
  // Among 100 draws from so wide a range a repeat is very unlikely; the threshold catches a
  // generator that is stuck or has few distinct values.
  EXPECT_GT(big.size(), 95u);
}

TEST(NumberBuiltins, EachThreadSeedsItsOwnGenerator) {
  // Seeds come from the system's random source: two threads (with their
  // own interpreters) do not draw the same sequence.
  auto draws = [] {
    // Built inside the lambda so that the fixture's setup, including setCtx, runs on the thread
    // that draws.
    Builtins b;
    std::vector<double> v;
    for (int i = 0; i < 4; ++i) v.push_back(b.call1("aleatoire", {}).n);
    return v;
  };
  std::vector<double> a, c;
  std::thread t1([&] { a = draws(); });
  // Joining before the second thread starts keeps the two runs from overlapping, and both vectors
  // are complete when they are compared.
  t1.join();
  std::thread t2([&] { c = draws(); });
  t2.join();
  // Four floats in a row make an accidental match between independent seeds negligible.
  EXPECT_NE(a, c);
}

TEST(NumberBuiltins, FromPrograms) {
  Builtins b;
  // Mixed case in ABS and Arrondi shows that a program may write the names in either case.
  // Printing drops the kinds, so this checks values only.
  EXPECT_EQ(b.run("? ABS(-5), Arrondi(2.5), mod(-7, 3), max(3, 7.5, 2), min('b', 'a'), racine(16)\n"),
            "5 3 2 7.5 a 4\n");
}
