// The per-type row loops of the block decoders, each compiled twice (AVX2
// and plain x86-64) and chosen at run time by the loader. The scalar block
// decoders are the reference: both versions run the same float32 operations
// in the same order, so they give the same bits.
#pragma once

#include <cstdint>

#include "llm/quant/formats.h"

namespace varno::llm::detail {

// Decodes nb whole blocks from src into dst.
using BlockRowDecoder = void (*)(const uint8_t* src, float* dst, int64_t nb);

// The row loop of a block type (block size above 1), null for a type that
// cannot be decoded.
BlockRowDecoder blockRowDecoder(GgmlType t);

void decodeF16(const uint8_t* src, float* dst, int64_t n);
void decodeBf16(const uint8_t* src, float* dst, int64_t n);

}  // namespace varno::llm::detail
