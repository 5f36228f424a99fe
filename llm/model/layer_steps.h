// The steps of a layer between its products, element by element: the
// residual add, the gated activation, the rotations, the RMS norm in two
// halves, and the steps between a token's q, k and v and its attention.
//
// Invariant: each output element is computed by the same operations in
// the same order whatever range a call covers, so that work split over
// the pool (by tokens, heads or rows) gives the bits of one call.
#pragma once

#include <cstdint>
#include <vector>

#include "llm/model/forward.h"

namespace varno::llm {

// x[i] += y[i].
void addInto(float* x, const float* y, int64_t n);

// The gated feed-forward activation: h = (h / (exp(-h) + 1)) × u.
void gateRow(float* h, const float* u, int64_t n);

// The pairs a rotation turns: half the rotated dimensions, as far as the
// model gives frequencies.
int64_t ropePairs(int64_t ropeDim, const std::vector<float>& freqs);
// The sine and cosine of each pair's angle at position pos.
void ropeAngles(float* sin, float* cos, int64_t pairs, int64_t pos, const std::vector<float>& freqs);
// Rotates the pairs of nHeads heads of headDim values.
void ropeRotate(float* x, int64_t nHeads, int64_t headDim, int64_t ropeDim, bool neox, const float* sin,
                const float* cos, int64_t pairs);

// The sum of squares an RMS norm takes, in float64 element after element:
// that order fixes the bits of every norm. A sum taken a part at a time
// goes on from the parts before: squares(x + a, n - a, squares(x, a)) has
// the bits of squares(x, n), which the sum of the two parts need not have.
double squares(const float* x, int64_t n, double from = 0.0);
// The RMS norm of x whose squares() is sum; out may be x itself, never a
// part of it.
void rmsnormWithSum(float* out, const float* x, const float* weight, int64_t n, double eps, double sum);
// Its two halves: the factor of n values whose squares() is sum, and out =
// (x × scale) × weight over any range of them.
float rmsScale(double sum, int64_t n, double eps);
void rmsnormScaled(float* out, const float* x, const float* weight, int64_t n, float scale);

// The steps between a token's q, k and v products and its attention, for
// the key/value heads g0 .. g1 - 1 and the query heads h0 .. h1 - 1 that
// read them: biases, per-head norms, rotations and the cache store. Each
// element takes the same operations whatever the ranges, so a token done a
// head group at a time has the bits of one done whole.
struct HeadSteps {
  InferenceContext* c;
  const LayerWeights* l;
  int64_t layer, p0, pairs;
  const float* angles;  // per token of the batch: pairs sines, then pairs cosines
};
// For token t of the batch.
void headSteps(const HeadSteps& s, int64_t t, int64_t h0, int64_t h1, int64_t g0, int64_t g1);

}  // namespace varno::llm
