// The choice of the next token from one row of logits: penalties over the
// recently accepted tokens, a per-token bias, temperature, top-k, softmax,
// top-p and min-p, then a weighted draw, or the best token when the
// temperature is zero or less.
//
// Invariants:
// - A sampler's settings never change after newSampler; new settings make
//   a new sampler, whose history starts empty.
// - `sample` never modifies the caller's logits or the history; it draws
//   exactly one output from `rng` when the temperature is positive and none
//   otherwise, so a greedy generation leaves the generator where it was.
// - Every step runs in a fixed order with float32 values (the few float64
//   steps are named where they happen), so the same seed, logits and
//   history always give the same token.
// - A sampler is used by one thread at a time. The only shared state is
//   the base state of unseeded generators, behind its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/random.h"

namespace varno::llm {

struct SamplingParams {
  double temperature = 0.7;
  int64_t topK = 40;
  double topP = 0.95;
  double minP = 0.05;
  double repeatPenalty = 1.1;
  int64_t repeatLastN = 64;
  double presencePenalty = 0.0;
  double frequencyPenalty = 0.0;
  int64_t seed = -1;  // negative: a fresh, unseeded generator
  std::unordered_map<int64_t, double> logitBias;
};

SamplingParams greedySampling();
SamplingParams defaultSampling();

struct Sampler {
  SamplingParams params;
  RandomState rng;
  std::vector<int64_t> history;
};
using SamplerRef = std::shared_ptr<Sampler>;

SamplerRef newSampler(const SamplingParams& p);

// The chosen token id, an index into logits. ModelError on an empty row
// with a positive temperature (there is nothing to draw from).
int64_t sample(Sampler& s, std::span<const float> logits);
void accept(Sampler& s, int64_t id);

// The first index of the largest value; 0 for an empty row.
int64_t argmax(std::span<const float> x);
void softmaxInPlace(std::span<float> x);
// The softmax of the raw logits, best first (ties by rising id), cut to n.
std::vector<std::pair<int64_t, float>> topTokens(std::span<const float> logits, int64_t n);

// A state from the process-wide unseeded base, which then jumps once so
// that the next caller's stream does not overlap this one.
RandomState unseededState();

}  // namespace varno::llm
