// One token's jobs on the int8 path. A token's products run in units of
// sixteen rows (the row group of the widest kernels), and the steps between
// them run inside the jobs where their order allows: every job is a wait
// for the slowest worker, and every step on the calling thread alone keeps
// the other workers idle. Per layer:
// - q, k and v, their head steps and the attention, as one job
//   (qkvAttnOneToken), which also quantises the attention's output for wo;
// - wo with the residual add and the squares of the next norm
//   (residualOneToken);
// - gate and up with the gated activation (gatedOneToken), which also
//   quantises h for down;
// - down as wo.
// Products of one input that fit none of these share one job
// (runOneToken).
//
// Invariant: every value has the bits of the same step taken alone: the
// row kernels give each row its one-row bits, and the steps work element
// by element (layer_steps.h) or, for the norms' sums, in element order.
#pragma once

#include <cstdint>

#include "llm/model/attention.h"
#include "llm/model/forward.h"
#include "llm/model/layer_steps.h"

namespace varno::llm {

// Seven jobs per layer were seven waits for the slowest worker, and the K
// and V products, a few hundred rows each, cost more in the pool's post
// and wait than in their rows: q, k and v share one job, as do gate and up.
constexpr int64_t kUnitRows = 16;
constexpr int kMaxShared = 3;

// The products of one token (at most kMaxShared, over one input already
// in sharedAct) as one job: a chunk that runs from the end of one matrix
// into the next still hands the kernels whole units.
void runOneToken(const Product* parts, int count);

// Whether one token's q, k and v can share a job with its attention: the
// three on the int8 path over the same input, no adapter (its correction
// comes before the head steps), and heads of whole units of rows.
bool qkvAttnFits(const LayerWeights& l, const ModelConfig& cf);
// The token's q, k, v, head steps and attention (qkvAttnFits holds); xb
// is the normed input. With next, the product that takes the attention's
// output for its input, the job also quantises that output for it.
void qkvAttnOneToken(const HeadSteps& steps, const AttnJob& attn, const float* xb, const QMat* next);

// h = gate(wGate x) × (wUp x) for one token as one job, when the two can
// share it: both on the int8 path over the same input, the same rows, and
// no adapter (its correction must come before the gate); false when they
// cannot. With next, the product that takes h for its input, the job also
// quantises h for it.
bool gatedOneToken(const QMat& gate, const QMat& up, const float* x, float* h, float* u, int64_t nTokens,
                   const QMat* next);

// Whether x += w a can take the residual job for one token: w on the int8
// path, dim rows, no adapter (its correction comes before the add).
bool residualFits(const QMat& w, int64_t dim);
// x += w a for one token (residualFits holds), y receiving w a; returns
// squares(x, dim) of the new x. produced: the job before quantised a for w.
double residualOneToken(const QMat& w, const float* a, float* y, float* x, bool produced);

}  // namespace varno::llm
