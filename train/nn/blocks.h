// The differentiable building blocks of the decoder model: token embedding,
// RMS normalisation, rotary position embedding and grouped-query causal
// self-attention.
//
// Layout: a batch of sequences is token-major (row b*seqLen + i holds
// position i of sequence b); a row of q holds nHeads heads of headDim
// values, a row of k or v nKvHeads heads. Query head h reads key/value head
// h div (nHeads div nKvHeads).
//
// Invariants:
// - Every size an operation reads at a computed offset is checked before
//   any work: a bad id, a short weight, a missing position, a pair beyond
//   the buffer or a tensor of the wrong length is a RuntimeFault and leaves
//   the inputs as they were.
// - Attention keeps its probabilities (batch*nHeads*seqLen^2 floats) for
//   the backward pass; its forward items are (sequence, head, position),
//   its backward items (sequence, key/value head), so no two workers ever
//   write the same element and the results do not depend on the split.
// - Every dot product over headDim values is llm::dotF32.
#pragma once

#include <cstdint>
#include <vector>

#include "train/autograd.h"

namespace varno::train {

// [ids.size(), cols(table)]: row i is row ids[i] of table. An id below 0 or
// at or beyond rows(table) is an index fault.
TensorRef embedding(const TensorRef& table, const std::vector<int64_t>& ids);

// x's shape: each row times float(1 / sqrt(mean square + eps)) (the mean
// square in doubles), then times w column by column. w shorter than
// cols(x) is an index fault.
TensorRef rmsnorm(const TensorRef& x, const TensorRef& w, double eps);

// Turns the nHeads heads that start at buf[offset] by the angles of
// position pos (sign -1 turns them back). P = invFreq.size() pairs per
// head: (j, j + P) when neox, else (2j, 2j + 1). A pair beyond buf is an
// index fault (checked before anything turns).
void ropeApply(std::vector<float>& buf, int64_t offset, int64_t nHeads, int64_t headDim, int64_t pos, bool neox,
               float sign, const std::vector<float>& invFreq);

// A copy of x with row r turned to positions[r].
TensorRef rope(const TensorRef& x, int64_t nHeads, int64_t headDim, const std::vector<int64_t>& positions, bool neox,
               const std::vector<float>& invFreq);

// [batch*seqLen, nHeads*headDim]: softmax(q k^T / sqrt(headDim)) v with a
// causal mask, per sequence and head.
TensorRef causalAttention(const TensorRef& q, const TensorRef& k, const TensorRef& v, int64_t batch, int64_t seqLen,
                          int64_t nHeads, int64_t nKvHeads, int64_t headDim);

// The pool tasks of attention (llm::ChunkFn), exposed for the benchmarks.
void attFwdTask(void* ctx, int64_t lo, int64_t hi, int64_t worker);
void attBwdTask(void* ctx, int64_t lo, int64_t hi, int64_t worker);

}  // namespace varno::train
