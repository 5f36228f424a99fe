// exp over a row of float32 values with the C library's results.
//
// Attention takes one exp per score and position; on a long window those
// calls weigh as much as the products around them. expRowShifted gives
// each value exactly std::exp's bits, computed four at a time (eight with
// AVX-512) where that is known to agree: on processors with FMA the C
// library's expf takes the fused form of its table-and-polynomial method,
// and the vector path runs the same operations lane by lane. Below the
// point where expf's result underflows to zero (about -103.97, and minus
// infinity) the vector path gives zero as the library does; above 88 and
// for NaN the values are passed to std::exp one by one, as is everything
// when the vector path is off.
//
// Invariants:
// - Every output has the bits std::exp gives for its input, whichever path
//   ran: the vector path is switched on only after it has matched std::exp
//   on a probe set of inputs at first use (a different C library, or a
//   processor where expf takes another form, keeps it off). Which vector
//   path runs follows the kernel level in force (kernelLevel) and, for the
//   sixteen-lane one, wideF32Kernels (f32_tiles.h).
#pragma once

#include <cstdint>

namespace varno::llm {

// x[i] = std::exp(x[i] - shift) for i in 0..n-1, the difference rounded to
// float32 first (a softmax's exps, less its maximum).
void expRowShifted(float* x, int64_t n, float shift);

// Whether a vector path is in use at the kernel level in force
// (kernelLevel; tests report it).
bool expRowVectorised();

}  // namespace varno::llm
