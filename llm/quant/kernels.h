// Int8 activations and the integer dot products of weight rows with them,
// plus the float dot product shared by every path.
//
// The matrix product quantises its input once into a QuantAct (int8 values
// in blocks of 32 or 256, one float scale per block) and multiplies the
// stored quants of each weight row with those bytes in integer arithmetic,
// touching floats once per block.
//
// Invariants:
// - The scalar kernels are the reference. The vector versions (chosen at
//   run time from what the processor has) compute the same exact integer
//   block sums and then run the very same float32 operations in the same
//   order, so every level gives the same bits.
// - A block contributes (d × da) × isum, or for the K types
//   (d × isum − dmin × summs) × da, added to a float32 result in block
//   order; no fused multiply-add anywhere (the library builds with
//   -ffp-contract=off and the vector code never uses FMA).
// - The kernels only read; many threads may share one QuantAct, but no one
//   may quantise into it while they read.
#pragma once

#include <cstdint>
#include <vector>

#include "llm/quant/formats.h"

namespace varno::llm {

struct QuantAct {
  int blockLen = 32;
  std::vector<float> scales;  // amax / 127 of each block
  std::vector<int8_t> qs;     // one value per input element
  std::vector<int32_t> sums;  // blockLen 256 only: sums of runs of 16 qs
};

// 32 for Q4_0 and Q8_0, 256 for Q4_K, Q5_K and Q6_K, 0 for every other type.
int actBlockLen(GgmlType t);

// Quantises x[0 .. n-1] into q with blocks of blockLen (32 or 256); the
// elements after the last whole block get no scale and are never read.
void quantizeAct(const float* x, int64_t n, int blockLen, QuantAct& q);
// The same in two steps, for inputs that are finished a part at a time:
// prepareQuantAct sizes q for n elements in blocks of blockLen, and
// quantizeActBlocks then fills blocks b0 .. b1 - 1 from x (the whole
// input), each block with the bits quantizeAct gives it; distinct blocks
// may be filled by distinct threads.
void prepareQuantAct(int64_t n, int blockLen, QuantAct& q);
void quantizeActBlocks(const float* x, int64_t b0, int64_t b1, QuantAct& q);

// The dot product of an n-element weight row of type t with the n
// activations of q that start at element off (a multiple of the block).
// 0 for a type without an integer kernel or a row shorter than a block.
float dotRowAct(GgmlType t, const void* row, const QuantAct& q, int64_t off, int64_t n);

// dotRowAct of nRows rows that start rowBytes apart, into out[0 .. nRows-1];
// each value has the bits dotRowAct gives for its row. rowsInCache says
// the rows were just read (the later tokens of a batch): the kernels then
// favour arithmetic over streaming from memory. Only speed depends on it.
void dotRowsAct(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q, int64_t off,
                int64_t n, float* out, bool rowsInCache = false);

// Rows eight by eight, the layout generation streams best (Q4_0, Q4_K and
// Q6_K). A full group of eight rows (8 × rowBytes bytes) holds, per block,
// the eight rows' copies of each field of the block side by side: the
// binary16 values two bytes per row (Q4_0's d, Q4_K's d and dmin, Q6_K's
// d), every other byte four per row, so that a 32-byte vector holds four
// bytes of row r in its 32-bit lane r (Q4_0: four vectors of quants;
// Q4_K: three of scale words, thirty-two of quants; Q6_K: thirty-two of
// low quant bits, sixteen of high ones, four of scales). One stream then
// replaces eight, and the eight rows' sums come out in the lanes without
// a horizontal reduction. The rows after the last full group keep the
// file's layout. Same size as the file's layout, so the change is made in
// place.
bool interleavableX8(GgmlType t);
// Nothing for a type without that layout.
void interleaveRowsX8(GgmlType t, uint8_t* rows, int64_t rowBytes, int64_t nRows);
// Row r (0 .. 7) of the interleaved group at group, in the file's layout.
void plainRowX8(GgmlType t, const uint8_t* group, int64_t rowBytes, int r, uint8_t* row);
// dotRowsAct of nRows rows in that layout, from the start of a group (rows
// is the matrix's first row plus a multiple of eight); each value has the
// bits dotRowAct gives for the row in the file's layout.
void dotRowsX8(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q, int64_t off,
               int64_t n, float* out);
// dotRowsX8 for nTokens tokens: token k's n activations start at element
// k × n of q, its nRows results at out + k × outStride; each value has the
// bits dotRowsX8 gives. The AVX2 code unpacks each slice of a group's
// block once for several tokens.
void dotRowsX8Batch(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q,
                    int64_t nTokens, int64_t n, float* out, int64_t outStride);

// While one lives, the multi-row kernels of the calling thread take the
// rows they stream as read once, as one token's products read them
// (nothing reads those weights again before the next token), and fetch
// them ahead with the non-temporal hint: the lines then need not be kept
// in the outer caches, which every thread shares, once used. A batch's
// products read their rows again for each token and must not run under
// one. Only speed depends on it.
class RowsReadOnce {
 public:
  RowsReadOnce();
  ~RowsReadOnce();
  RowsReadOnce(const RowsReadOnce&) = delete;
  RowsReadOnce& operator=(const RowsReadOnce&) = delete;

 private:
  bool outer_;
};

float dotQ4_0i(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n);
float dotQ8_0i(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n);
float dotQ4K(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n);
float dotQ5K(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n);
float dotQ6K(const uint8_t* row, const QuantAct& q, int64_t off, int64_t n);

// The float dot product: eight partial sums s0..s7 over groups of eight
// (each product rounded, then added), t23 = s2 + s3, t45 = s4 + s5,
// t67 = s6 + s7 after the last whole group, the n mod 8 tail added to s0
// in order, and t67 + (t45 + (t23 + (s1 + s0))). Reads exactly n elements;
// 0 for n <= 0.
float dotF32(const float* a, const float* b, int64_t n);

// The instruction sets the kernels may use. The machine's best level is
// taken at start; tests force a lower one to compare it with the scalar
// reference.
// klAvx512 is AVX-512 F/BW/VL with VNNI and VBMI: sixteen rows per step
// in dotRowsAct, its own kernels in dotRowsX8, the AVX2 code elsewhere.
enum class KernelLevel : uint8_t { klScalar = 0, klAvx2 = 1, klAvx512 = 2 };
KernelLevel bestKernelLevel();
KernelLevel kernelLevel();
// Clamped to what the machine has; returns the level in force.
KernelLevel setKernelLevel(KernelLevel level);

}  // namespace varno::llm
