// Element types of model tensors and their decoding into 32-bit floats.
//
// The types are the ggml type numbers and the block layouts are those GGUF
// files store, byte for byte (all fields little-endian). Everything here is
// a pure function of its arguments plus the read-only `halfTable`, built at
// compile time, so any number of threads may call it at once. Decoding
// keeps a fixed order of float32 operations (no fused multiply-add: the
// library compiles with -ffp-contract=off) so results are the same bit for
// bit on every machine and in the vector and scalar paths.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "llm/errors.h"

namespace varno::llm {

enum class GgmlType : uint8_t {
  gtF32 = 0,
  gtF16 = 1,
  gtQ4_0 = 2,
  gtQ4_1 = 3,
  gtQ5_0 = 6,
  gtQ5_1 = 7,
  gtQ8_0 = 8,
  gtQ8_1 = 9,
  gtQ2_K = 10,
  gtQ3_K = 11,
  gtQ4_K = 12,
  gtQ5_K = 13,
  gtQ6_K = 14,
  gtQ8_K = 15,
  gtI8 = 24,
  gtI16 = 25,
  gtI32 = 26,
  gtI64 = 27,
  gtF64 = 28,
  gtBF16 = 30,
};

// Elements per block and bytes per block; 0 for the holes of the numbering.
int blockSize(GgmlType t);
int typeSize(GgmlType t);
// True exactly for the twenty named type numbers.
bool isValidType(int64_t v);
// "gtQ4_K" ...; empty for a hole or a number above 30.
std::string ggmlTypeName(GgmlType t);
// A model's matrices may be stored in the type: the forward pass reads it.
bool isWeightType(GgmlType t);
// The encoder writes the type (quantizeRow, quantize.h).
bool isEncodableType(GgmlType t);

// Bytes taken by n elements of type t. QuantError when n is not a multiple
// of the block size (or is negative, or t has no blocks) or when the size
// does not fit 64 bits.
int64_t rowBytes(GgmlType t, int64_t n);

// Entry h is the value of the binary16 bit pattern h.
void initHalfTable(std::array<float, 65536>& table);
extern const std::array<float, 65536> halfTable;

float halfToFloatSlow(uint16_t h);
inline float halfToFloat(uint16_t h) { return halfTable[h]; }
float bf16ToFloat(uint16_t b);
// Round to nearest, ties to even; NaN becomes the quiet NaN.
uint16_t floatToHalf(float x);
uint16_t floatToBf16(float x);

// Decodes n elements from the first block of src into dst[0 .. n-1]; a
// trailing partial block is left unwritten. QuantError for the integer and
// float64 types and the holes.
void dequantRow(GgmlType t, const void* src, float* dst, int64_t n);
std::vector<float> dequantRow(GgmlType t, const void* src, int64_t n);

// True when the bytes bytes at data, whole blocks of type t, decode to
// finite values only as far as the type's scales decide it: every element
// of F32, F16 and BF16; the scale (and min) fields of the quantised
// blocks, since their integer quants are finite by construction. A NaN or
// infinite scale spreads through every product that reads its block.
bool finiteBlocks(GgmlType t, const uint8_t* data, int64_t bytes);

// The four bytes of a little-endian unsigned 16/32-bit field.
inline uint16_t rdLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rdLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The 6-bit scale and min j (0..7) of a Q4_K or Q5_K block's 12 scale bytes.
inline void getScaleMinK4(int j, const uint8_t* q, uint8_t& sc, uint8_t& m) {
  if (j < 4) {
    sc = q[j] & 63;
    m = q[j + 4] & 63;
  } else {
    sc = uint8_t((q[j + 4] & 0x0F) | ((q[j - 4] >> 6) << 4));
    m = uint8_t((q[j + 4] >> 4) | ((q[j] >> 6) << 4));
  }
}

}  // namespace varno::llm
