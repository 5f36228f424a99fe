// The system's pseudo-random generator: xoroshiro128+ with its published
// 2016 constants (55, 14, 36), seeded from a signed 64-bit integer.
//
// One type for every random stream that must be reproducible from a seed:
// the tensors' initial values, the training data order, the script
// packages' generators. The state belongs to its user and is advanced in
// place; it carries no lock, so one thread draws from a state at a time.
//
// Invariant once seeded: s0 and s1 are not both zero (the jump of a
// non-zero state is non-zero, and one step keeps a non-zero state so).
#pragma once

#include <cstdint>

namespace varno {

struct RandomState {
  uint64_t s0 = 0;
  uint64_t s1 = 0;

  // The state that the seed gives: 0 stands for 2147483647; the seed's
  // high bits (arithmetic shift by 16) and low 16 bits, then one jump and
  // one discarded output. The same seed always gives the same stream.
  static RandomState seeded(int64_t seed);

  // One step: returns s0 + s1 and advances the state.
  uint64_t next();

  // Uniform in [0, 1): the output's top 52 bits as the fraction of a
  // double in [1, 2), minus 1.
  double uniform();

  // Advances the state as 2^64 steps would.
  void jump();

  // Uniform integer in 0..max inclusive. max 0 gives 0 without a step;
  // otherwise at most 22 steps (one draw and up to 21 redraws while the
  // draw falls in the biased tail). A negative max is a range fault.
  int64_t intUpTo(int64_t max);
};

}  // namespace varno
