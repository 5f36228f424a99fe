// Encoding float32 weights into the block formats that `dequantRow` decodes.
//
// Every encoder chooses its scales by one direct pass over the block
// (largest magnitude, or minimum and maximum): no search, no weighting, no
// iteration, so the bytes are a fixed function of the input. NaN values
// are skipped by every maximum and minimum search; a NaN value itself
// encodes to the zero quant of the integer conversion (0 before offsets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "llm/quant/formats.h"

namespace varno::llm {

// One block (32 or 256 values) of t into dst. QuantError "quantification
// non supportée : <type>" for every type but Q4_0, Q4_1, Q5_0, Q5_1, Q8_0,
// Q4_K, Q5_K and Q6_K.
void quantizeBlock(GgmlType t, const float* x, uint8_t* dst);
// n values into rowBytes(t, n) bytes at dst; F32, F16 and BF16 element by
// element. QuantError "longueur non multiple de <bloc>" for a partial block.
void quantizeRow(GgmlType t, const float* x, void* dst, int64_t n);
// A new sequence of rowBytes(t, x.size()) bytes holding x encoded as t.
std::vector<uint8_t> quantize(GgmlType t, const std::vector<float>& x);

// "q4_k", "Q4_K" ... (ASCII case folded, nothing trimmed); QuantError
// "type inconnu : <name as given>" otherwise.
GgmlType parseGgmlType(std::string_view name);
// 8 × bytes per block / elements per block; NaN for a hole of the numbering.
double bitsPerWeight(GgmlType t);
// Halves away from zero; NaN gives 0 and values beyond int64 saturate.
int64_t nearestInt(float x);

}  // namespace varno::llm
