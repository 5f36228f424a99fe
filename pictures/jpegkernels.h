// The JPEG decoder's per-pixel kernels, in a scalar, an AVX2 and an
// AVX-512 form that give the same bits: each float64 operation of the
// scalar code is done once, in the same order, with no fused multiply-adds
// (the library is built with -ffp-contract=off and the float64 vector code
// uses no FMA instructions), and the up-sampling in integers stands for
// doubles only where those are exact. Where the vector forms compute in
// floats instead (the colour, and with fused multiply-adds the AVX2
// transform), a bound on how far the floats stray decides, sample by
// sample, that they round as the doubles do; where it cannot, the doubles
// are computed. The widest form the processor has is chosen at run time;
// setJpegKernels (jpegdecode.h) forces a narrower one.
#pragma once

#include <cstdint>
#include <vector>

namespace varno::picture::jpegk {

// The transform's basis: c[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16) and
// its transpose.
struct IdctMatrix {
  double c[8][8];   // c[x][u]
  double ct[8][8];  // ct[u][x]
  IdctMatrix();
};
const IdctMatrix& idctMatrix();

// Nearest integer, halves away from zero, clamped to 0..255; exact for
// every double (the fraction of a value below 256 is exact).
inline unsigned char toByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const int i = static_cast<int>(v);
  return static_cast<unsigned char>(i + (v - i >= 0.5 ? 1 : 0));
}

// A subsampled component's horizontal taps:
// dst[x] = src[i0[x]] * w0[x] + src[i1[x]] * w1[x].
struct HorizontalTaps {
  std::vector<int32_t> i0, i1;
  std::vector<double> w0, w1;
  // Groups of outputs (four, or eight) whose sources all lie in as many
  // samples from base[g] on: which of them each output takes (sixteen
  // lanes per group, the i0 side then the i1 side); base[g] is -1 where
  // they spread further. For groups of four the lanes are 32-bit halves of
  // doubles, for AVX2's permutation of eight floats; for eight, indices of
  // doubles.
  // The groups form runs that share their lanes and weights, each group's
  // base `step` past the one before: in the middle of a row every group
  // of an up-sampling by a whole factor looks the same, and a run's tables
  // are read once. A group with base -1 is a run of its own.
  struct Run {
    int32_t group, count, step;
  };
  struct Plan {
    std::vector<int32_t> base, lanes;
    std::vector<Run> runs;
  };
  Plan four, eight;
  void plan();
};

// A subsampled component's horizontal taps when every weight is a whole
// number of eighths (up-sampling by 2 or 4), in eighths: then
// src[i0] * w0 + src[i1] * w1 is exact in doubles and, eight times it, in
// 16-bit integers, and so is the vertical pass after it (64 times the
// value, at most 255 * 64), so the chroma can be up-sampled in integers
// and made the same doubles for the colour conversion.
struct EighthTaps {
  std::vector<int32_t> i0, i1;
  std::vector<int16_t> w0, w1;  // eight times the weights
  // Groups of 32 outputs whose sources all lie in the 32 samples from
  // base[g] on (-1 where they spread further), and which of them each
  // output takes: the pattern's 32 lanes of the i0 side, then 32 of the
  // i1 side, then its 32 + 32 weights. Groups alike share their pattern.
  std::vector<int32_t> base, pattern;
  std::vector<int16_t> lanes, weights;
  // The same for groups of 16 outputs whose sources lie in 16 samples, for
  // AVX2's byte shuffle: 16 + 16 byte lanes and 16 + 16 weights a pattern.
  struct Sixteen {
    std::vector<int32_t> base, pattern;
    std::vector<uint8_t> lanes;
    std::vector<int16_t> weights;
  } sixteen;
  // From taps whose weights are all whole eighths (false, and nothing
  // made, when one is not).
  bool make(const HorizontalTaps& taps);
};

struct Kernels {
  // One 8 x 8 block of coefficients in natural order into the plane at
  // `out` (rows `stride` apart). rowMask and colMask have bit v (u) set
  // for every row v (column u) holding a nonzero coefficient, and may name
  // more: the others are skipped, which leaves every sum as it was, and
  // rows of f outside rowMask are never read.
  void (*idct)(const double f[64], unsigned rowMask, unsigned colMask, unsigned char* out, int64_t stride);
  // f[8v + u] = coef[8v + u] * q[8v + u] for the rows v in rowMask; the
  // other rows of f are left as they are.
  void (*dequantise)(const int16_t coef[64], const double q[64], unsigned rowMask, double f[64]);
  // dequantise, then f[0] = dc, then idct: one block as the scan leaves
  // it (only the rows in rowMask of coef are read). halfRows has bit v
  // set for every row v holding a nonzero coefficient in columns 0..3,
  // bit 8 + v in columns 4..7, and may name more (rows of a half outside
  // it add only zeros to that half's sums, and may be skipped). qf holds
  // the same quantisers as floats, for a form that tries floats first.
  void (*block)(const int16_t coef[64], const double q[64], const float qf[64], double dc, unsigned rowMask,
                unsigned colMask, unsigned halfRows, unsigned char* out, int64_t stride);
  // The horizontal taps for x < n; `scratch` holds srcLength + 8 doubles
  // (a group's window may reach past the row's end).
  void (*horizontal)(const unsigned char* src, int64_t srcLength, const HorizontalTaps& taps, double* scratch,
                     double* dst, int64_t n);
  // dst[x] = (1 - fy) * h0[x] + fy * h1[x].
  void (*vertical)(const double* h0, const double* h1, double fy, double* dst, int64_t n);
  // dst[x] = src[x].
  void (*widen)(const unsigned char* src, double* dst, int64_t n);
  // YCbCr rows to RGBA pixels (alpha 255).
  void (*ycc)(const double* y, const double* cb, const double* cr, unsigned char* rgba, int64_t n);
  // ycc with full-size luma samples and both chroma rows made by the
  // vertical pass in the same loop: cb = (1 - fb) * cb0 + fb * cb1, cr
  // likewise.
  void (*yccSubsampled)(const unsigned char* y, const double* cb0, const double* cb1, double fb, const double* cr0,
                        const double* cr1, double fr, unsigned char* rgba, int64_t n);
  // The chroma in eighths (null in a form that keeps the doubles):
  // dst[x] = src[i0[x]] * w0[x] + src[i1[x]] * w1[x] for x < n, `scratch`
  // holding srcLength + 32 samples;
  void (*horizontalEighths)(const unsigned char* src, int64_t srcLength, const EighthTaps& taps, int16_t* scratch,
                            int16_t* dst, int64_t n);
  // dst[x] = g * h0[x] + f * h1[x] - 128 * 64, g + f = 8: 64 times the
  // sample less 128;
  void (*verticalEighths)(const int16_t* h0, const int16_t* h1, int g, int f, int16_t* dst, int64_t n);
  // and ycc with full-size luma samples and cb - 128 = b[x] / 64,
  // cr - 128 = r[x] / 64.
  void (*yccEighths)(const unsigned char* y, const int16_t* b, const int16_t* r, unsigned char* rgba, int64_t n);
  // verticalEighths of both chroma rows and yccEighths in one loop (null
  // in a form without it): b = gb * cb0 + fb * cb1 - 128 * 64, r likewise.
  void (*yccEighthsRows)(const unsigned char* y, const int16_t* cb0, const int16_t* cb1, int gb, int fb,
                         const int16_t* cr0, const int16_t* cr1, int gr, int fr, unsigned char* rgba, int64_t n);
};

const Kernels& scalarKernels();
// Null when the processor (or the build) has no AVX2 (AVX-512 F, VL and
// BW with AVX2).
const Kernels* avx2Kernels();
// The AVX2 form that processors with AVX2 but without FMA run (null
// without AVX2): avx2Kernels gives it there, and the tests compare it too.
const Kernels* avx2KernelsWithoutFma();
const Kernels* avx512Kernels();

}  // namespace varno::picture::jpegk
