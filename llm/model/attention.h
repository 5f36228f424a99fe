// Grouped-query attention over the key/value cache, for the forward pass.
//
// For a query (token t, head h) at position pos = p0 + t, reading the cache
// of key/value head g = h div (nHeads div nKvHeads):
//   score[j] = dotF32(query, key j, headDim) × (1 / sqrt(headDim)), j = 0..pos
//   score[j] = exp(score[j] - max), sum = their float32 sum in order of j
//   out = Σ over j in order of value j × (score[j] × (1 / sum)), element-wise
//         from zero
//
// The cache is laid out for these loops, and only this module reads or
// writes it (attnCacheStore): per layer and key/value head, positions come
// in blocks of kAttnBlock. Within a block the keys are stored dimension by
// dimension (the kAttnBlock positions' element d side by side), so that one
// vector holds one element of many keys and a query's dot products with
// all of them run lane by lane; the values are stored position by
// position, each a row of headDim floats.
//
// Invariants:
// - Every score, weight and output has the bits of that plain per-query
//   loop (the scalar level runs it as written): the vector code gives each
//   key position its own lane and runs dotF32's eight partial sums in
//   eight registers (products rounded, then added; no fused multiply-add),
//   folds them in dotF32's order, takes each exp with std::exp's bits
//   (exp_row.h), sums each head's weights in position order and adds the
//   weighted values position by position. Only the sharing of loads and
//   the layout of the work differ.
// - A work item is one token and a run of heads that share one key/value
//   head, so the keys and values it reads serve all of its queries while
//   they are in the first-level cache. How the heads are grouped into
//   items changes no value.
// - Positions beyond a query's window are never read into a result: their
//   lanes are computed from stale cache contents and then dropped.
#pragma once

#include <cstdint>

namespace varno::llm {

// Positions per block of the cache.
constexpr int64_t kAttnBlock = 16;

// Positions the cache holds room for: nCtx rounded up to whole blocks.
int64_t attnCachePositions(int64_t nCtx);

// Floats of each of the two caches.
int64_t attnCacheFloats(int64_t nLayers, int64_t nKvHeads, int64_t headDim, int64_t nCtx);

// Writes the keys and values of one token (nKvHeads × headDim each, as the
// key and value projections give them) at layer and position pos.
void attnCacheStore(float* kCache, float* vCache, int64_t nKvHeads, int64_t headDim, int64_t nCtx, int64_t layer,
                    int64_t pos, const float* k, const float* v);
// The same for key/value head g alone (kg and vg: that head's headDim
// values).
void attnCacheStoreHead(float* kCache, float* vCache, int64_t nKvHeads, int64_t headDim, int64_t nCtx, int64_t layer,
                        int64_t g, int64_t pos, const float* kg, const float* vg);

struct AttnJob {
  const float* q;  // nTokens × nHeads × headDim queries
  float* att;      // nTokens × nHeads × headDim outputs
  const float* kCache;
  const float* vCache;
  int64_t nHeads, nKvHeads, headDim, nCtx, layer, p0, nTokens;
  int64_t headsPerItem;  // from attnHeadsPerItem
};

// Heads per work item for a batch of nTokens on `threads` workers: the
// whole group of queries that share a key/value head when that leaves
// every worker several items, else fewer (down to one) so it does.
int64_t attnHeadsPerItem(int64_t nHeads, int64_t nKvHeads, int64_t nTokens, int64_t threads);

// Number of work items of a job (nTokens × nHeads / headsPerItem). Items
// are numbered key/value head first: those that read head g come before
// those of g + 1; for one token, item i holds heads i × headsPerItem
// onwards.
int64_t attnItems(const AttnJob& j);

// Floats of scratch an item needs: headsPerItem rows of up to nCtx scores
// (rounded up to whole blocks) and one key row.
int64_t attnScratchFloats(int64_t headsPerItem, int64_t nCtx, int64_t headDim);

// Runs the items lo .. hi - 1, with the kernels of the level in force
// (kernelLevel()), using scratch of attnScratchFloats floats. Items are
// numbered from the batch's last token down, the longest first.
void attnRun(const AttnJob& j, int64_t lo, int64_t hi, float* scratch);

}  // namespace varno::llm
