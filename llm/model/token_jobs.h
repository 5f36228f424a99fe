// One token's jobs on the int8 path. A token's products run in units of
// sixteen rows (the row group of the widest kernels), and the steps between
// them run inside the jobs where their order allows: every job is a wait
// for the slowest worker, and every step on the calling thread alone keeps
// the other workers idle. Per layer (oneTokenLayer):
// - q, k and v, their head steps and the attention, as one job, which also
//   quantises the attention's output for wo;
// - wo with the residual add, the next norm and its quantisation;
// - gate and up with the gated activation, which also quantises h for
//   down;
// - down as wo, with the next layer's attention norm.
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

// Whether one token's layer can take these jobs: q, k and v on the int8
// path over the same input, heads of whole units of rows, and gate and up
// of the same rows; wo and down on the int8 path with dim rows; no
// adapter anywhere (a correction comes before the step that follows its
// product). Otherwise the layer's steps run apart, as for a batch.
bool oneTokenLayerFits(const LayerWeights& l, const ModelConfig& cf);

// One token's layer (oneTokenLayerFits holds) over the context's buffers,
// whose scratch rows the caller has sized for the attention
// (ensureScratch): x += the attention's and the feed-forward's outputs.
// xb holds the normed input of q, k and v, already quantised in sharedAct
// when inputReady.
// Returns squares(x, dim) of the new x; with next, the following layer
// (which fits too), also takes its attention norm into xb and quantises it
// into sharedAct.
double oneTokenLayer(InferenceContext& c, const HeadSteps& steps, const AttnJob& attn, bool inputReady,
                     const LayerWeights* next);

}  // namespace varno::llm
