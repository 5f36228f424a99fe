// The two matrix products of the tensor module, `linear` and `matmul`,
// their backward steps, and the two pool kernels everything runs on.
//
// Every output element has one fixed summation order, whatever the thread
// count, the chunking or the vector width of the machine:
// - linearRaw: rows in full groups of four are summed strictly in index
//   order (one float accumulator per row and output); the rows of the
//   matrix's last partial group go through dotF32's eight-way split. Which
//   path a row takes depends on M alone.
// - gemmAcc: Y[r, j] += B[i, j] * a(r, i) for i in order, skipping exact
//   zeros of a (0 times infinity adds nothing; NaN is not skipped).
// Products and sums round separately (no fused multiply-add). Work is
// split by output rows, so no two tasks write the same memory; the tasks
// allocate nothing.
#pragma once

#include <cstdint>

#include "train/autograd.h"

namespace varno::train {

// out[r*N + j] = (or += when accumulate) row r of x (M x K) . row j of w
// (N x K), for r < M, j < N.
void linearRaw(const float* x, const float* w, float* out, int64_t M, int64_t K, int64_t N, bool accumulate);
// Y[r*N + j] += sum over i < K of a(r, i) * B[i*N + j], where a(r, i) is
// A[r*K + i], or A[i*M + r] when transposed.
void gemmAcc(const float* A, const float* B, float* Y, int64_t M, int64_t K, int64_t N, bool transposed);

// x's shape with the last dimension replaced by N = w.shape[0]: each row
// is (row of x) . w^T + bias. The bias (may be null) is added after the
// product, row by row: a short bias is an index fault after the product,
// a longer one is cut.
TensorRef linear(const TensorRef& x, const TensorRef& w, const TensorRef& bias);
// [rows(a), cols(b)] = a . b, always two dimensions.
TensorRef matmul(const TensorRef& a, const TensorRef& b);

}  // namespace varno::train
