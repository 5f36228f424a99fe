// The generator against an independent Python transcription of its rules
// (tests/base/ref/random_ref.py, run with Debian's python3), and the fixed
// values other parts of the system rely on.
#include "base/random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/fault.h"

namespace varno {
namespace {

// Output is read as whitespace-separated fields in a fixed order: the two state words, then
// `steps` pairs of raw output and uniform value, then `steps` bounded integers. A change to the
// script's print order must be matched in the loops that read it.
std::string runReference(int64_t seed, int steps, int64_t max) {
  const std::string cmd = std::string("/usr/bin/python3 ") + KBVARNO_TEST_RANDOM_REF + " " + std::to_string(seed) +
                          " " + std::to_string(steps) + " " + std::to_string(max);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // `pclose` waits for the script and yields its exit status; the check is non-fatal, so what was
  // read is still returned.
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

TEST(RandomState, StreamsMatchTheReferenceTranscription) {
  const int steps = 500;
  struct Case {
    int64_t seed;
    // Inclusive upper bound: a max of 1 allows both 0 and 1.
    int64_t max;
  } cases[] = {
      {42, 99},
      {0, 1},
      {-1, 6},
      {-123456789012345, 1000003},
      {INT64_MIN, INT64_MAX},
      {INT64_MAX, 6917529027641081856},  // 3 * 2^61: a quarter of the draws are redrawn
      {2024, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("graine " + std::to_string(c.seed));
    std::istringstream ref(runReference(c.seed, steps, c.max));
    RandomState r = RandomState::seeded(c.seed);
    uint64_t s0, s1;
    ref >> s0 >> s1;
    EXPECT_EQ(r.s0, s0);
    EXPECT_EQ(r.s1, s1);
    RandomState a = r;
    for (int i = 0; i < steps; ++i) {
      uint64_t out;
      std::string uni;
      ref >> out >> uni;
      // Copied before `a` steps, so `next()` and `uniform()` are compared from the same state.
      RandomState b = a;
      ASSERT_EQ(a.next(), out) << "pas " << i;
      ASSERT_EQ(b.uniform(), std::stod(uni)) << "pas " << i;  // repr reads back exactly
    }
    // The bounded draws start again from the seeded state, not from where `a` ended.
    RandomState d = r;
    for (int i = 0; i < steps; ++i) {
      int64_t want;
      ref >> want;
      ASSERT_EQ(d.intUpTo(c.max), want) << "tirage " << i;
    }
    // A failed extraction leaves the stream in error, so output cut short shows up here.
    EXPECT_TRUE(ref) << "sortie de référence incomplète";
  }
}

TEST(RandomState, FixedValues) {
  RandomState r = RandomState::seeded(42);
  // The copy makes `uniform()` use the same first step as `next()`: 0xb605ea7200966d7a / 2^64 is
  // about 0.71103.
  RandomState u = r;
  EXPECT_EQ(r.next(), 0xb605ea7200966d7aull);
  EXPECT_EQ(r.next(), 0x701dea5b0af487abull);
  EXPECT_EQ(u.uniform(), 0.7110277679754176);

  // Two different seeds, 0 and 2^31 - 1, must give one state.
  RandomState z = RandomState::seeded(0), m = RandomState::seeded(2147483647);
  EXPECT_EQ(z.s0, m.s0);
  EXPECT_EQ(z.s1, m.s1);

  RandomState seven = RandomState::seeded(7);
  std::vector<int64_t> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(seven.intUpTo(99));
  EXPECT_EQ(draws, (std::vector<int64_t>{76, 10, 33, 6, 90}));
}

TEST(RandomState, IntegerDrawEdges) {
  RandomState r = RandomState::seeded(5);
  const RandomState before = r;
  EXPECT_EQ(r.intUpTo(0), 0);  // no step taken
  EXPECT_EQ(r.s0, before.s0);
  EXPECT_EQ(r.s1, before.s1);
  for (int i = 0; i < 1000; ++i) {
    int64_t x = r.intUpTo(1);
    ASSERT_TRUE(x == 0 || x == 1);
  }
  // Here max + 1 does not fit in int64_t; the draw must still not be negative.
  EXPECT_GE(r.intUpTo(INT64_MAX), 0);
  try {
    r.intUpTo(-1);
    FAIL() << "borne négative acceptée";
  } catch (const RuntimeFault& f) {
    EXPECT_EQ(f.kind(), FaultKind::range);
  }
}

}  // namespace
}  // namespace varno
