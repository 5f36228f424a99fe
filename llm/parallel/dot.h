// The 32-bit float dot product shared by the forward pass, attention, the
// adapters and the tensor kernels. Its summation order is fixed (eight
// partial sums over blocks of eight, the tail into the first, then a fixed
// pairwise tree), so a result never depends on the machine's vector width.
#pragma once

#include <cstdint>

namespace varno::llm {

// Reads exactly n elements of a and b; 0 for n <= 0.
float dotF32(const float* a, const float* b, int64_t n);

}  // namespace varno::llm
