// The float matrix product of a block of weight rows with a batch of
// tokens, several rows and several tokens at a time.
//
// Taken pair by pair, dotF32 keeps one eight-lane sum in one register and
// waits on the adder's latency at every step, and every row and token
// vector it loads serves one product. Here a kernel holds the sums of three
// rows by four tokens in twelve registers: each vector loaded serves three
// or four products, and twelve independent add chains keep the adder busy.
// This is the road of every weight row that does not take the int8 path
// (Q8_0 batches of five tokens or more, F16, F32 and rows whose length is
// no multiple of the int8 block) when more than one token is evaluated.
//
// Invariants:
// - y[t × yStride + r] has exactly the bits of dotF32(rows + r × rowStride,
//   x + t × xStride, n): lane k of each register sum runs dotF32's
//   operations on the elements k, k + 8, k + 16, ... in that order (each
//   product rounded, then added; no fused multiply-add), and the eight
//   lanes and the n mod 8 tail are folded as dotF32 folds them.
// - Below the AVX2 level the pairs go through dotF32 one by one. With
//   AVX-512 and eight tokens or more, a register holds two rows' sums (the
//   same lanes, the same operations).
#pragma once

#include <cstdint>

namespace varno::llm {

// y[t × yStride + r] = dotF32(rows + r × rowStride, x + t × xStride, n) for
// every row r < nRows and token t < nTokens, bit for bit.
void dotF32Tiles(const float* rows, int64_t rowStride, int64_t nRows, const float* x, int64_t xStride, int64_t nTokens,
                 int64_t n, float* y, int64_t yStride);

// Whether float kernels on sixteen-lane registers run: the machine has
// AVX-512F and DQ (no int8 instruction needed, so also where the int8
// kernels stay at the AVX2 level), the level in force is AVX2 or above, and
// detail::allowWideF32Tiles has not kept them off. Attention and the vector
// exp take the same road as the tiles.
bool wideF32Kernels();

namespace detail {
// Lets the sixteen-lane road run where the machine has it (the default), or
// keeps every product on the eight-lane one, for tests to compare both;
// returns whether the sixteen-lane road will now run.
bool allowWideF32Tiles(bool allowed);
}  // namespace detail

}  // namespace varno::llm
