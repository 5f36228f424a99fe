// The JPEG decoder's building blocks (decodeJpeg itself is declared in
// imagedecode.h).
//
// Invariants:
// - The bit reader never reads outside `data`: past the end, and from a
//   marker on, it supplies zero bits, `pos` stays and `madeUp` counts them.
// - An undefined Huffman table has maxcode -1 at every length, so it
//   matches nothing; a defined one indexes `values` only below its size.
// - `decodeSym` may look a code up in a table of 9-bit prefixes; it gives
//   the symbol and consumes the bits that the one-bit-at-a-time walk would.
// - The transform's samples are those of its float64 products added in a
//   fixed order (no fused multiply-adds: the library is built with
//   -ffp-contract=off); skipping a product of a zero coefficient leaves
//   every sum as it was. A kernel computing in floats keeps a block only
//   where a bound shows every sample rounds as the doubles' would.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace varno::picture {

struct JpegHuffTable {
  int64_t maxcode[17];  // by code length 1..16; -1 when the length has no code
  int64_t valptr[17];
  int64_t mincode[17];
  std::vector<int64_t> values;
  // Prefix lookup: for the next 9 bits, (length << 8 | symbol), or 0 when
  // the code is longer than 9 bits or matches nothing within 9.
  uint16_t fast[512];
  JpegHuffTable();
};

struct JpegBitReader {
  std::string_view data;
  int64_t pos = 0;
  uint32_t bitBuf = 0;
  int64_t bitCount = 0;
  // Zero bytes supplied past the end or at a marker, counted since the
  // last reset. They are the last madeUp x 8 bits loaded, so a decoder
  // has used bits the file does not hold once madeUp x 8 > bitCount.
  int64_t madeUp = 0;
};

extern const int kZigzag[64];

unsigned be16(std::string_view bytes, size_t pos);
JpegHuffTable buildHuff(const int counts[16], const std::vector<int64_t>& values);
void fill(JpegBitReader& r);
int bit(JpegBitReader& r);
int64_t bits(JpegBitReader& r, int n);
int64_t decodeSym(JpegBitReader& r, const JpegHuffTable& t);
int64_t extend(int64_t v, int t);
// One 8 x 8 block of coefficients in natural order, written at (x, y).
void idct(const double block[64], unsigned char* plane, int64_t rowLength, int64_t x, int64_t y);

// The per-pixel kernels the decoder runs: the widest the processor has
// (AVX-512, AVX2, else scalar); all give the same bits. setJpegKernels sets
// the widest allowed (tests and benchmarks compare them), never above what
// the processor has; it returns the level in force, for every thread.
enum class JpegKernels { scalar, avx2, avx512 };
JpegKernels jpegKernels();
JpegKernels setJpegKernels(JpegKernels level);

}  // namespace varno::picture
