// The text form of tensors: layouts of lists, and a sweep of float values
// against numpy's shortest digits laid out by an independent script
// (tests/train/ref/text_ref.py).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/random.h"
#include "ref_runner.h"
#include "train/autograd.h"
#include "train/elementwise.h"
#include "train/tensor_text.h"

namespace varno::train {
namespace {

// Checks two conversions to text, toText for whole tensors and formatFloat for single floats. The
// first two tests compare them with literal strings held in tables. The last writes its values to
// a scratch file, has a Python script produce one expected line per value, and reads those lines
// back in step with the values, so line i must belong to values[i].
TEST(TensorText, ListForms) {
  // Yields step, 2 * step, up to n * step: seq(12, 0.5f, {3, 4}) runs from 0.5 to 6.0, and n = 0
  // gives the empty data that shape {0} needs.
  auto seq = [](int n, float step, const Shape& shape, std::string_view name = {}) {
    std::vector<float> v;
    for (int i = 1; i <= n; ++i) v.push_back(float(i) * step);
    return fromSeq(v, shape, false, name);
  };
  // The last case expects this intermediate tensor to keep its shape [2] but print no values once
  // backward(loss) has run, so that call must precede the comparison loop.
  TensorRef emptied = scale(full({2}, 1.0f, true), 2.0f);
  TensorRef loss = scale(emptied, 1.0f);
  backward(loss);
  struct Case {
    TensorRef t;
    const char* text;
  } cases[] = {
      {seq(0, 1, {0}), "Tensor@[0] @[]"},
      {seq(1, 1, {1}), "Tensor@[1] @[1.0]"},
      {seq(8, 1, {2, 4}), "Tensor@[2, 4] @[1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]"},
      {seq(9, 1, {9}), "Tensor@[9] [1.0, 2.0, ... 9.0]"},
      {seq(12, 0.5f, {3, 4}), "Tensor@[3, 4] [0.5, 1.0, ... 6.0]"},
      {seq(4, 1, {2, 2}, "w"), "Tensor@[2, 2](w) @[1.0, 2.0, 3.0, 4.0]"},
      {full({}, -2.5f), "Tensor@[] @[-2.5]"},
      {emptied, "Tensor@[2] @[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(toText(*c.t), c.text);
}

TEST(TensorText, NumberLayouts) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},
      {100.0f, "100.0"},
      {0.001f, "0.001"},
      {1e-5f, "0.00001"},
      {1e-4f, "0.0001"},
      {1.5e-7f, "1.5e-7"},
      {1e10f, "1e+10"},
      {1e9f, "1e+9"},
      {123456789.0f, "123456790.0"},
      {0.1f, "0.1"},
      {-0.0f, "-0.0"},
      {0.0f, "0.0"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nanf(""), "nan"},
      {-3.25f, "-3.25"},
      {1.17549435e-38f, "1.1754944e-38"},
      {1e-45f, "1e-45"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatFloat(c.x), c.text) << c.text;
}

TEST(TensorText, SweepAgainstNumpyDigits) {
  // 100,000 values: random bit patterns (NaNs, subnormals and all exponents
  // included), random subnormals, powers of ten and their neighbours, and
  // the special values.
  std::vector<float> values = {
      0.0f,          -0.0f,         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      std::nanf(""), -std::nanf("")};
  // Each power adds four values: itself, its negation and the floats on either side. 1e-45 rounds
  // to the smallest subnormal, so its lower neighbour is 0.
  for (int e = -45; e <= 38; ++e) {
    const float p = float(std::pow(10.0, e));
    values.insert(values.end(),
                  {p, -p, std::nextafter(p, 0.0f), std::nextafter(p, std::numeric_limits<float>::infinity())});
  }
  // A fixed seed makes a failing value come back on the next run.
  RandomState rng = RandomState::seeded(100000);
  while (values.size() < 100000) {
    const uint32_t bits = uint32_t(rng.next() >> 32);
    // The mask clears the eight exponent bits and keeps sign and mantissa, so each index divisible
    // by 5 gets a subnormal, or a signed zero when the mantissa is 0 too.
    values.push_back(std::bit_cast<float>(values.size() % 5 == 0 ? bits & 0x807FFFFFu : bits));
  }
  testing::ScratchDir dir;
  testing::writeFloats(dir.file("values.f32"), values);
  int status = 0;
  const std::string out =
      testing::runReference("text_ref.py", {dir.file("values.f32"), dir.file("expected.txt")}, status);
  ASSERT_EQ(status, 0) << out;
  std::ifstream expected(dir.file("expected.txt"));
  std::string line;
  int mismatches = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(std::getline(expected, line)) << "ligne " << i;
    const std::string got = formatFloat(values[i]);
    // The counter moves only on a difference: the first ten are printed in detail, while the total
    // checked after the loop still covers them all.
    if (got != line && ++mismatches <= 10)
      ADD_FAILURE() << "0x" << std::hex << std::bit_cast<uint32_t>(values[i]) << std::dec << " : " << got
                    << " au lieu de " << line;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace varno::train
