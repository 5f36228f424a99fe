// The bit-serial inflater: one byte loaded at a time and only when needed,
// one code bit per step of the symbol decoder, no lookup tables.
//
// It is the reference of the inflate engine (inflate.h): slow, but each
// step is the format's own definition, so the engine is tested and fuzzed
// against it. Both take the same rules (messages, error kind, limit).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/inflate.h"

namespace varno::serial {

struct BitReader {
  std::string_view data;
  int64_t pos = 0;       // next byte of data to load
  uint32_t bitBuf = 0;   // bits taken from the low end
  int64_t bitCount = 0;  // valid bits in bitBuf
};

// One canonical Huffman code: codes per length and the symbols in
// canonical order (by length, then by symbol).
struct HuffTable {
  int64_t counts[16] = {};
  std::vector<int64_t> symbols;
};

// Makes at least n bits available; raises InflateFault::Truncated past the data.
void need(BitReader& r, int64_t n, const InflateRules& rules);
// The next n bits, first bit read in bit 0; 0 without reading for n = 0.
int64_t bits(BitReader& r, int64_t n, const InflateRules& rules);
// The table of code lengths indexed by symbol (0: no code). Lengths are
// not checked for completeness or over-subscription.
HuffTable build(const int* lengths, int n);
// The next symbol; raises InflateFault::BadCode when 15 bits match nothing.
int64_t decode(BitReader& r, const HuffTable& t, const InflateRules& rules);

std::string inflateSerial(std::string_view data, std::size_t start, const InflateRules& rules);

}  // namespace varno::serial
