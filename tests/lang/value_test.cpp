// Values: truth, equality, number reading and number text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lang/core.h"
#include "lang/number_text.h"

using namespace varno;

// Sixteen bytes leave room for an eight-byte payload plus the kind tag, so a further field of
// pointer size breaks this bound.
TEST(Value, StaysTwoWords) { EXPECT_LE(sizeof(Value), 16u); }

TEST(Value, Truth) {
  EXPECT_FALSE(truthy(Value()));
  EXPECT_FALSE(truthy(boolV(false)));
  // Zero, the empty string and an empty table count as true; of the values tried here, nil and
  // false alone are false. A script therefore can't test a number for zero by its truth.
  EXPECT_TRUE(truthy(intV(0)));
  EXPECT_TRUE(truthy(numV(0.0)));
  EXPECT_TRUE(truthy(strV("")));
  EXPECT_TRUE(truthy(tableV(newLTable())));
}

TEST(Value, RawEquality) {
  // An integer and a float compare by numeric value, while a string is never read as a number
  // here, so "1" differs from 1.
  EXPECT_TRUE(rawEquals(intV(1), numV(1.0)));
  EXPECT_FALSE(rawEquals(strV("1"), intV(1)));
  double nan = std::nan("");
  EXPECT_FALSE(rawEquals(numV(nan), numV(nan)));
  EXPECT_TRUE(rawEquals(numV(0.0), numV(-0.0)));
  EXPECT_TRUE(rawEquals(strV("abc"), strV("abc")));
  auto t = newLTable();
  EXPECT_TRUE(rawEquals(tableV(t), tableV(t)));
  EXPECT_FALSE(rawEquals(tableV(t), tableV(newLTable())));
  // 0.0 and -0.0 are equal but differ in their sign bit. Equal values need equal hashes, so
  // hashing the raw bits of a float would break lookups by key.
  EXPECT_EQ(hash(numV(0.0)), hash(numV(-0.0)));
}

TEST(Value, CopiesShareNothingVisible) {
  Value a = strV("texte");
  Value b = a;
  a = intV(3);
  EXPECT_EQ(b.str(), "texte");
  Value c = std::move(b);
  // Reading b after the move is deliberate: moving from a Value leaves nil behind, not an
  // unspecified state.
  EXPECT_TRUE(b.isNil());
  EXPECT_EQ(c.str(), "texte");
}

// One row of the table below. The kind decides which member of the result is compared with value;
// in refused rows the kind is vkNil and value is ignored.
struct NumCase {
  const char* text;
  bool ok;
  ValueKind kind;
  double value;
};

TEST(Value, Str2Number) {
  // "-." reads as negative zero, which == can't tell from 0.0, so the signbit comparison below is
  // what checks this row.
  const double nz = -0.0;
  const NumCase cases[] = {
      {"  42 \t", true, vkInt, 42},
      {"3,5", true, vkNum, 3.5},
      {"-3,5", true, vkNum, -3.5},
      {"1,234,567", false, vkNil, 0},
      {"1,5.0", false, vkNil, 0},
      {"0x1F", true, vkInt, 31},
      {"0XfF", true, vkInt, 255},
      {"-0b101", true, vkInt, -5},
      {"0x", false, vkNil, 0},
      {"0xG", false, vkNil, 0},
      {"0b102", false, vkNil, 0},
      {"1e3", true, vkNum, 1000},
      {"1E+2", true, vkNum, 100},
      {"1e", false, vkNil, 0},
      {"1e+", false, vkNil, 0},
      {"e5", false, vkNil, 0},
      {".", true, vkNum, 0},
      {"-.", true, vkNum, nz},
      {".e5", true, vkNum, 0},
      {".5", true, vkNum, 0.5},
      {"-", false, vkNil, 0},
      {"+", false, vkNil, 0},
      {"", false, vkNil, 0},
      {"   ", false, vkNil, 0},
      {"12abc", false, vkNil, 0},
      {"inf", false, vkNil, 0},
      {"nan", false, vkNil, 0},
      {"1_000", false, vkNil, 0},
      {"99999999999999999999", true, vkNum, 1e20},
      {"9223372036854775807", true, vkInt, 9223372036854775807.0},
      {"9223372036854775808", true, vkNum, 9223372036854775808.0},
      {"-9223372036854775808", true, vkNum, -9223372036854775808.0},
      {"+-5", true, vkNum, -5},
      {"--5", true, vkNum, 5},
      {"+5", true, vkInt, 5},
      {"1.5.3", false, vkNil, 0},
      {"5-3", false, vkNil, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [ok, v] = str2number(c.text);
    ASSERT_EQ(ok, c.ok);
    ASSERT_EQ(v.kind, c.kind);
    if (c.kind == vkInt) {
      // Both sides are doubles. For 9223372036854775807 each rounds to 2^63, so that row mainly
      // pins the kind: one more, 9223372036854775808, has to come back as vkNum.
      EXPECT_EQ(double(v.i), c.value);
    }
    if (c.kind == vkNum) {
      EXPECT_EQ(v.n, c.value);
      EXPECT_EQ(std::signbit(v.n), std::signbit(c.value));
    }
  }
  // Hexadecimal wraps within 64 bits.
  EXPECT_EQ(str2number("0xFFFFFFFFFFFFFFFF").second.i, -1);
  // This is 2^64 + 1, of which the low 64 bits leave 1. In the line above, sixteen F digits set
  // every bit, which reads as -1 in two's complement.
  EXPECT_EQ(str2number("0x10000000000000001").second.i, 1);
}

TEST(Value, ToInteger) {
  // ok starts without a value, so the conversions must write it on success and on failure alike
  // before it is read.
  bool ok;
  EXPECT_EQ(toInteger(strV("2.0"), ok), 2);
  EXPECT_TRUE(ok);
  toInteger(numV(2.5), ok);
  EXPECT_FALSE(ok);
  // 9.3e18 is whole but lies above the int64 maximum of about 9.22e18, so it is refused for its
  // range and not for a fraction.
  toInteger(numV(9.3e18), ok);
  EXPECT_FALSE(ok);
  toInteger(numV(std::nan("")), ok);
  EXPECT_FALSE(ok);
  // -2^63 is exact as a double and is the smallest int64, so the lower bound is inclusive.
  EXPECT_EQ(toInteger(numV(-9223372036854775808.0), ok), INT64_MIN);
  EXPECT_TRUE(ok);
  EXPECT_EQ(toInteger(strV("0x10"), ok), 16);
  EXPECT_EQ(toInteger(boolV(true), ok), 1);
  toInteger(strV("2.5"), ok);
  EXPECT_FALSE(ok);
  toInteger(tableV(newLTable()), ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(toFloat(strV(" 2,5 "), ok), 2.5);
  EXPECT_TRUE(ok);
  // A failed conversion still returns 0.0, so ok alone tells it from a real zero.
  EXPECT_EQ(toFloat(strV("x"), ok), 0.0);
  EXPECT_FALSE(ok);
}

TEST(Value, FmtNumber) {
  // The rows sit on both sides of each change of notation. Whole floats print like integers up to
  // 999999999999999, carry ".0" from 1e15 and turn to an exponent by 1e17; small ones turn between
  // 1e-7 and 1e-8. Negative zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"},
      {-42.0, "-42"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {12.5, "12.5"},
      {-12.5, "-12.5"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1000000000000000.0"},
      {1.5e16, "15000000000000000.0"},
      {1e17, "1e+17"},
      {1.25e17, "1.25e+17"},
      {1e-7, "0.0000001"},
      {1e-8, "1e-8"},
      {1.5e-8, "1.5e-8"},
      {1e100, "1e+100"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(fmtNumber(x), want) << x;
}

TEST(Value, FmtNumberRoundTrips) {
  // The text of a float reads back to the same float.
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 20000; ++i) {
    // A xorshift step: the fixed nonzero seed gives the same sequence on each run, and the state
    // never becomes zero.
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    double x;
    // Using the bits as a double spreads the samples over the whole range of exponents. It also
    // yields infinities and NaN, which str2number refuses, hence the skip below.
    std::memcpy(&x, &seed, sizeof x);
    if (!std::isfinite(x)) continue;
    auto [ok, v] = str2number(fmtNumber(x));
    ASSERT_TRUE(ok) << fmtNumber(x);
    // A whole float such as 3.0 prints as "3" and reads back as an integer, so both kinds are
    // brought to double before comparing.
    double back = v.kind == vkInt ? double(v.i) : v.n;
    ASSERT_EQ(back, x) << fmtNumber(x);
  }
}

TEST(Value, TextForms) {
  // Nil has two texts: empty in rawToString, "nul" in display.
  EXPECT_EQ(rawToString(Value()), "");
  EXPECT_EQ(display(Value()), "nul");
  EXPECT_EQ(rawToString(boolV(true)), "vrai");
  EXPECT_EQ(rawToString(boolV(false)), "faux");
  EXPECT_EQ(rawToString(intV(-7)), "-7");
  EXPECT_EQ(rawToString(numV(2.0)), "2");
  std::string t = rawToString(tableV(newLTable()));
  EXPECT_EQ(t.rfind("table: 0x", 0), 0u);
  // The prefix "table: 0x" takes 9 characters and the address 12, so the length is fixed.
  EXPECT_EQ(t.size(), 9u + 12u);
  EXPECT_EQ(rawToString(fnV("gauche", nullptr)), "procedure: gauche");
  EXPECT_STREQ(typeName(intV(1)), "nombre");
  EXPECT_STREQ(typeName(numV(1)), "nombre");
  EXPECT_STREQ(typeName(fnV("f", nullptr)), "procedure");
  // The numbers follow the operator order of kOps in tree_print.h, where ".." is 6 and "$", the
  // last, is 13. One past the end gives an empty text.
  EXPECT_STREQ(opText(6), "..");
  EXPECT_STREQ(opText(13), "$");
  EXPECT_STREQ(opText(14), "");
  EXPECT_TRUE(tableV(nullptr).isNil());

  // A host object whose typeName was not set prints as "objet"; setting it through the value
  // changes the prefix of later texts.
  struct Obj : HostObject {};
  Value o = userV(new Obj());
  std::string ot = rawToString(o);
  EXPECT_EQ(ot.rfind("objet: 0x", 0), 0u);
  o.u->typeName = "fichier";
  EXPECT_EQ(rawToString(o).rfind("fichier: 0x", 0), 0u);
}
