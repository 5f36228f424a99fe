// The integer kernels over sixteen weight rows at once, and over the rows
// laid out eight by eight, for processors with AVX-512 (F, BW, DQ, VL) plus
// VNNI and VBMI. Internal to the kernels module: dotRowsAct and dotRowsX8
// pick them at the AVX-512 level.
//
// Each sixteen-row function writes, for rows r = 0..15 (rowBytes apart from rows), the
// value dotRowAct gives for that row over the nb activation blocks of q from
// block ib0 on, bit for bit: lane r of the float accumulator sees exactly
// the scalar kernel's float32 operations on the same exact integer block
// sums, in block order.
#pragma once

#include <cstdint>

#include "llm/quant/kernels.h"

namespace varno::llm::detail {

// The processor and the system support everything these kernels use.
bool haveAvx512Kernels();

// Q4_0 and Q8_0 need, per activation block, a multiple of the sum of its
// int8 values (the offset of their unsigned weight encodings): 8 × Σ a for
// Q4_0, 128 × Σ a for Q8_0, for the nb blocks from ib0, into out.
void actBlockSums512(const QuantAct& q, int64_t ib0, int64_t nb, int32_t factor, int32_t* out);

// rowBytes below 2^27 (sixteen row offsets fit a 32-bit lane), nb >= 1.
// While they work, the kernels prefetch the rows that follow theirs, up to
// end (the end of the caller's rows): only speed depends on it.
void rows16Q4_0Avx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                      const int32_t* actSums8, const uint8_t* end, float* out);
void rows16Q8_0Avx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                      const int32_t* actSums128, const uint8_t* end, float* out);
void rows16Q4KAvx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                     const uint8_t* end, float* out);
void rows16Q6KAvx512(const uint8_t* rows, int64_t rowBytes, const QuantAct& q, int64_t ib0, int64_t nb,
                     const uint8_t* end, float* out);

// The eight-row kernels of the interleaved layout (interleaveRowsX8), one
// full group of eight rows at group: the values dotRowAct gives for those
// rows in the file's layout, into out[0..7]. actSums8: 8 × Σ a per
// activation block from ib0. end: the end of the caller's rows (how far the
// look-ahead may read).
void rows8Q4_0x8Avx512(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb, const int32_t* actSums8,
                       const uint8_t* end, float* out);
void rows8Q4Kx8Avx512(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb, const uint8_t* end, float* out);
void rows8Q6Kx8Avx512(const uint8_t* group, const QuantAct& q, int64_t ib0, int64_t nb, const uint8_t* end, float* out);

// quantizeAct's blocks: nb whole blocks of blockLen (32 or 256) values of
// x into scales, qs and, for 256, sums (null for 32); the same values as the
// scalar code, NaN and infinite inputs included.
void quantizeBlocks512(const float* x, int64_t nb, int blockLen, float* scales, int8_t* qs, int32_t* sums);

}  // namespace varno::llm::detail
