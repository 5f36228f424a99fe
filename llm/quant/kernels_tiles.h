// The int8 matrix product of a batch of tokens, a tile of weight rows by a
// tile of tokens at a time.
//
// Taken one token at a time (dotRowsAct), a batch re-reads and re-unpacks
// every weight block once per token: a prompt then costs about as much per
// token as generation. The tile kernels unpack a block of sixteen rows once
// (into sixteen 32-bit lanes, one per row) and multiply it with every token
// of a tile, each token's activations broadcast from memory, so the
// unpacking is shared by the whole batch.
//
// Invariants:
// - Every output has the bits dotRowAct gives for its (row, token): the
//   integer block sums are exact (integer addition, any order), and lane r
//   of the float accumulator of token t runs the scalar kernel's float32
//   operations on them, acc + (d × da) × isum, in block order, no fused
//   multiply-add.
// - Where the level in force has no tile kernel for a type, dotTilesAct is
//   the per-token loop over dotRowsAct: the same bits, the old speed.
// - TileAct is prepared once per product from the QuantAct it was made
//   from, on the calling thread, and is then only read by the workers.
#pragma once

#include <cstdint>
#include <vector>

#include "llm/quant/formats.h"
#include "llm/quant/kernels.h"

namespace varno::llm {

// Rows per tile: a matrix product hands the tile kernels whole groups of
// this many rows (the last group of a matrix may be shorter).
constexpr int64_t kTileRows = 16;

// A batch's activations laid out for the tile kernels: per tile of sixteen
// tokens and per activation block, the tokens' int8 values side by side,
// their scales and the offset that the unsigned weight encodings need.
struct TileAct {
  struct alignas(64) Line {
    uint8_t b[64];
  };
  GgmlType type = GgmlType::gtF32;
  int64_t nTokens = 0, n = 0;
  bool packed = false;  // false: dotTilesAct takes the per-token loop
  std::vector<Line> lines;
};

// True when the level in force has a tile kernel for weights of type t.
bool tileKernelFor(GgmlType t);

// Sizes p for the product of weights of type t with the nTokens × n
// activations of q (quantised with actBlockLen(t)); returns the number of
// token tiles that packTileAct must then fill (0 when the per-token loop
// will run, which needs nothing more).
int64_t prepareTileAct(GgmlType t, const QuantAct& q, int64_t nTokens, int64_t n, TileAct& p);

// Fills the token tiles lo .. hi - 1 of p from q (tiles are independent:
// the caller may spread them over the pool).
void packTileAct(const QuantAct& q, TileAct& p, int64_t lo, int64_t hi);

// The product of nRows weight rows of type t (rowBytes apart) with the
// nTokens tokens of q and p: y[tok × yStride + r] = dotRowAct(t, row r, q,
// tok × n, n) for every row r and token tok, bit for bit.
void dotTilesAct(GgmlType t, const uint8_t* rows, int64_t rowBytes, int64_t nRows, const QuantAct& q, const TileAct& p,
                 float* y, int64_t yStride);

}  // namespace varno::llm
