// xoroshiro128+ and its seeding; see random.h for the rules.
#include "base/random.h"

#include <cstring>

#include "base/fault.h"
#include "base/kb_assert.h"

namespace varno {

namespace {

inline uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

uint64_t RandomState::next() {
  const uint64_t a = s0;
  const uint64_t result = a + s1;
  const uint64_t t = s1 ^ a;
  s0 = rotl(a, 55) ^ t ^ (t << 14);
  s1 = rotl(t, 36);
  return result;
}

double RandomState::uniform() {
  const uint64_t bits = (next() >> 12) | 0x3FF0000000000000ull;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d - 1.0;
}

void RandomState::jump() {
  static constexpr uint64_t kJump[2] = {0xbeac0467eba5facbull, 0xd86b048b86aa9922ull};
  uint64_t a0 = 0, a1 = 0;
  for (uint64_t word : kJump) {
    for (int b = 0; b < 64; ++b) {
      if (word & (uint64_t(1) << b)) {
        a0 ^= s0;
        a1 ^= s1;
      }
      next();
    }
  }
  s0 = a0;
  s1 = a1;
}

RandomState RandomState::seeded(int64_t seed) {
  if (seed == 0) seed = 2147483647;
  RandomState r;
  r.s0 = uint64_t(seed >> 16);  // arithmetic: a negative seed keeps its sign bits
  r.s1 = uint64_t(seed) & 0xFFFFu;
  r.jump();
  r.next();
  KB_ASSERT((r.s0 | r.s1) != 0);  // a zero state would give zeros for ever
  return r;
}

int64_t RandomState::intUpTo(int64_t max) {
  if (max < 0) throw RuntimeFault(FaultKind::range, "tirage entier : borne négative " + std::to_string(max));
  if (max == 0) return 0;
  // The draws above the last whole multiple of max (in the 2^64 range) are
  // redrawn, a bounded number of times so that a draw always ends.
  const uint64_t top = ~uint64_t(0);
  const uint64_t r = top % uint64_t(max);
  uint64_t x = next();
  for (int tries = 0; x > top - r && tries < 21; ++tries) x = next();
  return int64_t(x % (uint64_t(max) + 1));
}

}  // namespace varno
