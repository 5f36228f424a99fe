// Exponentials of a row of logits against the row's maximum, for the
// cross-entropy loss: a float64 total for the forward log-sum-exp, and
// float32 exponentials with their float32 total for the backward step.
//
// Invariants: every element goes through the same sequence of separately
// rounded operations on every machine (the kernels are compiled for
// AVX-512, AVX2 and plain x86-64, with no fused multiply-adds), and the
// totals add in a fixed order: eight running lanes, j = l, l + 8, ... for
// lane l, joined pairwise, then the elements past the last full eight in
// order. So a row's results never depend on the machine or the thread.
// Results are within a few units in the last place of the exact
// exponential; arguments far below zero (where the exponential is below
// the smallest normal number) give 0, and NaN gives NaN.
#pragma once

#include <cstdint>

namespace varno::train {

// The largest element, NaN skipped (-inf for a row of NaN or no element).
float rowMaximum(const float* x, int64_t n);

// Sum over j of exp(double(x[j] - m)), in float64.
double sumExpRow(const float* x, int64_t n, float m);

// e[j] = exp(x[j] - m) in float32; returns their float32 sum.
float expRowF32(const float* x, int64_t n, float m, float* e);

}  // namespace varno::train
