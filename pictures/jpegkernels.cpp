#include "pictures/jpegkernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNO_JPEG_X86 1
#else
#define VARNO_JPEG_X86 0
#endif

namespace varno::picture::jpegk {

IdctMatrix::IdctMatrix() {
  const double pi = std::acos(-1.0);
  for (int x = 0; x < 8; ++x)
    for (int u = 0; u < 8; ++u) {
      c[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * pi / 16);
      ct[u][x] = c[x][u];
    }
}

namespace {
// Made before main, so that the kernels read it without the guard of a
// function's static (the transform of every block fetches it).
const IdctMatrix kIdctMatrix;
}  // namespace

const IdctMatrix& idctMatrix() { return kIdctMatrix; }

namespace {

void makePlan(const HorizontalTaps& t, int width, HorizontalTaps::Plan& p) {
  const std::vector<int32_t>&i0 = t.i0, &i1 = t.i1;
  const size_t n = i0.size(), w = static_cast<size_t>(width), groups = n / w;
  p.base.assign(groups, -1);
  p.lanes.assign(groups * 16, 0);
  for (size_t g = 0; g < groups; ++g) {
    int32_t lo = i0[w * g], hi = i0[w * g];
    for (size_t k = w * g; k < w * g + w; ++k) {
      lo = std::min({lo, i0[k], i1[k]});
      hi = std::max({hi, i0[k], i1[k]});
    }
    if (hi - lo >= width) continue;
    p.base[g] = lo;
    int32_t* lanes = &p.lanes[16 * g];
    for (size_t k = 0; k < w; ++k) {
      const int32_t a = i0[w * g + k] - lo, b = i1[w * g + k] - lo;
      if (width == 8) {
        lanes[k] = a;
        lanes[8 + k] = b;
      } else {
        lanes[2 * k] = 2 * a;
        lanes[2 * k + 1] = 2 * a + 1;
        lanes[8 + 2 * k] = 2 * b;
        lanes[8 + 2 * k + 1] = 2 * b + 1;
      }
    }
  }
  p.runs.clear();
  for (size_t g = 0; g < groups; ++g) {
    if (!p.runs.empty() && p.base[g] >= 0) {
      HorizontalTaps::Run& r = p.runs.back();
      const size_t first = static_cast<size_t>(r.group);
      const int32_t step = p.base[g] - p.base[g - 1];
      const bool same = p.base[first] >= 0 && (r.count == 1 || step == r.step) &&
                        std::equal(&p.lanes[16 * g], &p.lanes[16 * g] + 16, &p.lanes[16 * first]) &&
                        std::memcmp(&t.w0[w * g], &t.w0[w * first], w * sizeof(double)) == 0 &&
                        std::memcmp(&t.w1[w * g], &t.w1[w * first], w * sizeof(double)) == 0;
      if (same) {
        r.step = step;
        r.count += 1;
        continue;
      }
    }
    p.runs.push_back({static_cast<int32_t>(g), 1, 0});
  }
}

}  // namespace

void HorizontalTaps::plan() {
  makePlan(*this, 4, four);
  makePlan(*this, 8, eight);
}

namespace {

// The groups of W outputs whose taps lie within W samples of the lowest
// one: per group its lowest sample (base, -1 for a wider group) and its
// pattern, the lanes of its 2 × W taps from there and their weights,
// stored once for a run of equal groups.
template <size_t W, class Lane>
void groupTaps(const EighthTaps& t, std::vector<int32_t>& base, std::vector<int32_t>& pattern, std::vector<Lane>& lanes,
               std::vector<int16_t>& weights) {
  const size_t groups = t.i0.size() / W;
  base.assign(groups, -1);
  pattern.assign(groups, -1);
  lanes.clear();
  weights.clear();
  Lane l[2 * W];
  int16_t w[2 * W];
  for (size_t g = 0; g < groups; ++g) {
    int32_t lo = t.i0[W * g], hi = lo;
    for (size_t k = W * g; k < W * g + W; ++k) {
      lo = std::min({lo, t.i0[k], t.i1[k]});
      hi = std::max({hi, t.i0[k], t.i1[k]});
    }
    if (hi - lo >= int32_t(W)) continue;
    base[g] = lo;
    for (size_t k = 0; k < W; ++k) {
      l[k] = static_cast<Lane>(t.i0[W * g + k] - lo);
      l[W + k] = static_cast<Lane>(t.i1[W * g + k] - lo);
      w[k] = t.w0[W * g + k];
      w[W + k] = t.w1[W * g + k];
    }
    const bool sameAsLast = !lanes.empty() && std::equal(l, l + 2 * W, lanes.end() - 2 * W) &&
                            std::equal(w, w + 2 * W, weights.end() - 2 * W);
    if (!sameAsLast) {
      lanes.insert(lanes.end(), l, l + 2 * W);
      weights.insert(weights.end(), w, w + 2 * W);
    }
    pattern[g] = static_cast<int32_t>(lanes.size() / (2 * W) - 1);
  }
}

}  // namespace

bool EighthTaps::make(const HorizontalTaps& t) {
  const size_t n = t.i0.size();
  std::vector<int16_t> a(n), b(n);
  for (size_t x = 0; x < n; ++x) {
    const double e0 = t.w0[x] * 8, e1 = t.w1[x] * 8;
    if (!(e0 >= 0 && e0 <= 8 && e1 >= 0 && e1 <= 8) || e0 != std::floor(e0) || e1 != std::floor(e1)) return false;
    a[x] = static_cast<int16_t>(e0);
    b[x] = static_cast<int16_t>(e1);
  }
  i0 = t.i0;
  i1 = t.i1;
  w0 = std::move(a);
  w1 = std::move(b);
  groupTaps<32>(*this, base, pattern, lanes, weights);
  groupTaps<16>(*this, sixteen.base, sixteen.pattern, sixteen.lanes, sixteen.weights);
  return true;
}

namespace {

// Rows first: t[y][u] = sum over v of c[y][v] f[v][u]; then
// s[x] = sum over u of ct[u][x] t[y][u]; both sums start from +0 and run
// in increasing v (u).
void idctScalar(const double f[64], unsigned rowMask, unsigned colMask, unsigned char* out, int64_t stride) {
  const IdctMatrix& m = kIdctMatrix;
  // With coefficients in row 0 only, every t[y] is the same (c[y][0] does
  // not depend on y), and so is every output row: one is computed.
  const int rowsOut = rowMask == 1 ? 1 : 8;
  double t[8][8];
  for (int y = 0; y < rowsOut; ++y) {
    for (int u = 0; u < 8; ++u) t[y][u] = 0;
    for (int v = 0; v < 8; ++v) {
      if (!(rowMask >> v & 1)) continue;
      const double c = m.c[y][v];
      for (int u = 0; u < 8; ++u) t[y][u] += c * f[v * 8 + u];
    }
  }
  for (int y = 0; y < rowsOut; ++y) {
    double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int u = 0; u < 8; ++u) {
      if (!(colMask >> u & 1)) continue;
      const double tv = t[y][u];
      for (int x = 0; x < 8; ++x) s[x] += m.ct[u][x] * tv;
    }
    unsigned char* o = out + y * stride;
    for (int x = 0; x < 8; ++x) o[x] = toByte(s[x] + 128);
  }
  for (int y = rowsOut; y < 8; ++y) std::memcpy(out + y * stride, out, 8);
}

void dequantiseScalar(const int16_t coef[64], const double q[64], unsigned rowMask, double f[64]) {
  for (unsigned rows = rowMask; rows; rows &= rows - 1)
    for (int i = 8 * __builtin_ctz(rows), end = i + 8; i < end; ++i) f[i] = coef[i] * q[i];
}

void horizontalScalar(const unsigned char* src, int64_t, const HorizontalTaps& taps, double*, double* dst, int64_t n) {
  const int32_t *i0 = taps.i0.data(), *i1 = taps.i1.data();
  const double *w0 = taps.w0.data(), *w1 = taps.w1.data();
  for (int64_t x = 0; x < n; ++x) dst[x] = src[i0[x]] * w0[x] + src[i1[x]] * w1[x];
}

void verticalScalar(const double* h0, const double* h1, double fy, double* dst, int64_t n) {
  const double gy = 1 - fy;
  for (int64_t x = 0; x < n; ++x) dst[x] = gy * h0[x] + fy * h1[x];
}

void widenScalar(const unsigned char* src, double* dst, int64_t n) {
  for (int64_t x = 0; x < n; ++x) dst[x] = src[x];
}

inline void yccPixel(double a0, double a1, double a2, unsigned char* o) {
  const double r = a0 + 1.402 * (a2 - 128);
  const double g = a0 - 0.344136 * (a1 - 128) - 0.714136 * (a2 - 128);
  const double b = a0 + 1.772 * (a1 - 128);
  o[0] = toByte(r);
  o[1] = toByte(g);
  o[2] = toByte(b);
  o[3] = 255;
}

void yccScalar(const double* y, const double* cb, const double* cr, unsigned char* rgba, int64_t n) {
  for (int64_t x = 0; x < n; ++x) yccPixel(y[x], cb[x], cr[x], rgba + 4 * x);
}

void yccSubsampledScalar(const unsigned char* y, const double* cb0, const double* cb1, double fb, const double* cr0,
                         const double* cr1, double fr, unsigned char* rgba, int64_t n) {
  const double gb = 1 - fb, gr = 1 - fr;
  for (int64_t x = 0; x < n; ++x) yccPixel(y[x], gb * cb0[x] + fb * cb1[x], gr * cr0[x] + fr * cr1[x], rgba + 4 * x);
}

void horizontalEighthsScalar(const unsigned char* src, int64_t, const EighthTaps& taps, int16_t*, int16_t* dst,
                             int64_t n) {
  for (int64_t x = 0; x < n; ++x)
    dst[x] = static_cast<int16_t>(src[taps.i0[x]] * taps.w0[x] + src[taps.i1[x]] * taps.w1[x]);
}

void verticalEighthsScalar(const int16_t* h0, const int16_t* h1, int g, int f, int16_t* dst, int64_t n) {
  for (int64_t x = 0; x < n; ++x) dst[x] = static_cast<int16_t>(g * h0[x] + f * h1[x] - 128 * 64);
}

// b / 64 + 128 is the chroma sample the doubles would hold, exactly (a
// multiple of 1/64 below 256), and yccPixel takes 128 off again, exactly.
void yccEighthsScalar(const unsigned char* y, const int16_t* b, const int16_t* r, unsigned char* rgba, int64_t n) {
  for (int64_t x = 0; x < n; ++x) yccPixel(y[x], b[x] / 64.0 + 128, r[x] / 64.0 + 128, rgba + 4 * x);
}

void yccEighthsRowsScalar(const unsigned char* y, const int16_t* cb0, const int16_t* cb1, int gb, int fb,
                          const int16_t* cr0, const int16_t* cr1, int gr, int fr, unsigned char* rgba, int64_t n) {
  for (int64_t x = 0; x < n; ++x) {
    const int16_t b = static_cast<int16_t>(gb * cb0[x] + fb * cb1[x] - 128 * 64);
    const int16_t r = static_cast<int16_t>(gr * cr0[x] + fr * cr1[x] - 128 * 64);
    yccPixel(y[x], b / 64.0 + 128, r / 64.0 + 128, rgba + 4 * x);
  }
}

// The block kernel of the scalar and AVX2 forms: dequantised into memory,
// then transformed.
template <auto dequantise, auto idct>
void blockInTwo(const int16_t coef[64], const double q[64], const float*, double dc, unsigned rowMask, unsigned colMask,
                unsigned, unsigned char* out, int64_t stride) {
  alignas(64) double f[64];
  dequantise(coef, q, rowMask, f);
  f[0] = dc;
  idct(f, rowMask, colMask, out, stride);
}

const Kernels kScalar = {idctScalar,
                         dequantiseScalar,
                         blockInTwo<dequantiseScalar, idctScalar>,
                         horizontalScalar,
                         verticalScalar,
                         widenScalar,
                         yccScalar,
                         yccSubsampledScalar,
                         horizontalEighthsScalar,
                         verticalEighthsScalar,
                         yccEighthsScalar,
                         yccEighthsRowsScalar};

#if VARNO_JPEG_X86

#define VARNO_JPEG_AVX2 __attribute__((target("avx2")))
#define VARNO_JPEG_AVX2_FMA __attribute__((target("avx2,fma")))

constexpr double kJustBelowHalf = 0x1.fffffffffffffp-2;

// toByte on four doubles, as 32-bit integers before the saturating packs
// to bytes (negative values become 0 there), by truncating v + h, h the
// double just below 0.5 (0.5 - 2^-54). For 0 <= v < 2^30, n its integer
// part and p its fraction: if p < 0.5, then p <= 0.5 - s (s the spacing of
// doubles at v) and the exact sum is below n + 1 - s, a double, so it
// rounds to less than n + 1; if p >= 0.5, the exact sum is n + 1 - 2^-54
// or more, nearer n + 1 than the double below it (a tie at 1 - 2^-54 goes
// to the even 1), and below n + 1.5. Below 0 it gives at most 0.
VARNO_JPEG_AVX2 inline __m128i smallBytes4(__m256d v) {
  return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(kJustBelowHalf)));
}

// The same for any value: those above 255 are clamped first, so that the
// conversion cannot overflow.
VARNO_JPEG_AVX2 inline __m128i bytes4(__m256d v) { return smallBytes4(_mm256_min_pd(v, _mm256_set1_pd(255.0))); }

// Eight bytes from the two halves of an output row (sums before the bias).
VARNO_JPEG_AVX2 inline __m128i rowBytes(__m256d lo, __m256d hi) {
  const __m256d bias = _mm256_set1_pd(128.0);
  const __m128i w = _mm_packus_epi32(bytes4(_mm256_add_pd(lo, bias)), bytes4(_mm256_add_pd(hi, bias)));
  return _mm_packus_epi16(w, w);
}

// The transform of the rows of coefficients rowOf(v, half) gives (half 0:
// columns 0..3, half 1: columns 4..7). The first pass row by row, half a
// row at a time: t[y] = sum over v of c[y][v] f[v] for the eight y at
// once, eight independent sums in registers (a column at a time would
// chain each sum's additions one after the other), and only for the
// halves holding a used column, over the rows holding a coefficient in
// that half (the others would add only zeros). Row 0 comes from
// rowZero(half), the others from rowOf(v, half). Then four output rows at
// a time, each sum over u in a register. The sums are named, not an
// array, which GCC would keep in memory.
//
// Each sum starts from its first product rather than from +0 plus it:
// the two differ only when the product is -0, and the sign of a zero sum
// never reaches a sample (a zero term leaves any other sum as it is, and
// the last one adds 128).
#define VARNO_JPEG_EIGHT(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7)
#define VARNO_JPEG_FOUR(X) X(0) X(1) X(2) X(3)

template <typename RowZero, typename RowOf>
VARNO_JPEG_AVX2 __attribute__((always_inline)) inline void idctRowsAvx2(RowZero rowZero, RowOf rowOf, unsigned rowMask,
                                                                        unsigned colMask, unsigned halfRows,
                                                                        unsigned char* out, int64_t stride) {
  const IdctMatrix& m = kIdctMatrix;
  if (colMask == 0 || rowMask == 0) {
    // Nothing to add: every sample is 0 + 128.
    for (int y = 0; y < 8; ++y) std::memset(out + y * stride, 128, 8);
    return;
  }
  if (rowMask == 1) {
    // With coefficients in row 0 only, every t[y] is the same (c[y][0]
    // does not depend on y), and so is every output row: one is computed.
    alignas(32) double t[8];
    const __m256d c00 = _mm256_set1_pd(m.c[0][0]);
    _mm256_store_pd(t, _mm256_mul_pd(c00, rowZero(0)));
    if (colMask & 0xF0) _mm256_store_pd(t + 4, _mm256_mul_pd(c00, rowZero(1)));
    unsigned cols = colMask;
    int u = __builtin_ctz(cols);
    __m256d tv = _mm256_set1_pd(t[u]);
    __m256d lo = _mm256_mul_pd(_mm256_loadu_pd(m.ct[u]), tv), hi = _mm256_mul_pd(_mm256_loadu_pd(m.ct[u] + 4), tv);
    for (cols &= cols - 1; cols; cols &= cols - 1) {
      u = __builtin_ctz(cols);
      tv = _mm256_set1_pd(t[u]);
      lo = _mm256_add_pd(lo, _mm256_mul_pd(_mm256_loadu_pd(m.ct[u]), tv));
      hi = _mm256_add_pd(hi, _mm256_mul_pd(_mm256_loadu_pd(m.ct[u] + 4), tv));
    }
    const __m128i row = rowBytes(lo, hi);
    for (int y = 0; y < 8; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), row);
    return;
  }
  alignas(32) double t[8][8];  // t[y][u]
  for (int half = 0; half < 2; ++half) {
    if (!(colMask >> (4 * half) & 0xF)) continue;  // t of those columns is never read
    unsigned rows = halfRows >> (8 * half) & rowMask;
    if (!rows) {
#define VARNO_JPEG_NONE(y) _mm256_store_pd(t[y] + 4 * half, _mm256_setzero_pd());
      VARNO_JPEG_EIGHT(VARNO_JPEG_NONE)
      continue;
    }
    int v = __builtin_ctz(rows);
    __m256d fv = v == 0 ? rowZero(half) : rowOf(v, half);
#define VARNO_JPEG_FIRST(y) __m256d a##y = _mm256_mul_pd(_mm256_set1_pd(m.c[y][v]), fv);
    VARNO_JPEG_EIGHT(VARNO_JPEG_FIRST)
    for (rows &= rows - 1; rows; rows &= rows - 1) {
      v = __builtin_ctz(rows);
      fv = rowOf(v, half);
#define VARNO_JPEG_ROW(y) a##y = _mm256_add_pd(a##y, _mm256_mul_pd(_mm256_set1_pd(m.c[y][v]), fv));
      VARNO_JPEG_EIGHT(VARNO_JPEG_ROW)
    }
#define VARNO_JPEG_KEEP(y) _mm256_store_pd(t[y] + 4 * half, a##y);
    VARNO_JPEG_EIGHT(VARNO_JPEG_KEEP)
  }
  const int u0 = __builtin_ctz(colMask);
  const __m256d c00 = _mm256_loadu_pd(m.ct[u0]), c01 = _mm256_loadu_pd(m.ct[u0] + 4);
  for (int y0 = 0; y0 < 8; y0 += 4) {
#define VARNO_JPEG_FIRST2(i)                           \
  const __m256d tv##i = _mm256_set1_pd(t[y0 + i][u0]); \
  __m256d lo##i = _mm256_mul_pd(c00, tv##i), hi##i = _mm256_mul_pd(c01, tv##i);
    VARNO_JPEG_FOUR(VARNO_JPEG_FIRST2)
    for (unsigned cols = colMask & (colMask - 1); cols; cols &= cols - 1) {
      const int u = __builtin_ctz(cols);
      const __m256d c0 = _mm256_loadu_pd(m.ct[u]), c1 = _mm256_loadu_pd(m.ct[u] + 4);
#define VARNO_JPEG_COL(i)                                \
  {                                                      \
    const __m256d tv = _mm256_set1_pd(t[y0 + i][u]);     \
    lo##i = _mm256_add_pd(lo##i, _mm256_mul_pd(c0, tv)); \
    hi##i = _mm256_add_pd(hi##i, _mm256_mul_pd(c1, tv)); \
  }
      VARNO_JPEG_FOUR(VARNO_JPEG_COL)
    }
#define VARNO_JPEG_STORE(i) \
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (y0 + i) * stride), rowBytes(lo##i, hi##i));
    VARNO_JPEG_FOUR(VARNO_JPEG_STORE)
  }
#undef VARNO_JPEG_NONE
#undef VARNO_JPEG_FIRST
#undef VARNO_JPEG_ROW
#undef VARNO_JPEG_KEEP
#undef VARNO_JPEG_FIRST2
#undef VARNO_JPEG_COL
#undef VARNO_JPEG_STORE
#undef VARNO_JPEG_FOUR
#undef VARNO_JPEG_EIGHT
}

VARNO_JPEG_AVX2 void idctAvx2(const double f[64], unsigned rowMask, unsigned colMask, unsigned char* out,
                              int64_t stride) {
  auto rowOf = [f](int v, int half) VARNO_JPEG_AVX2 { return _mm256_loadu_pd(f + 8 * v + 4 * half); };
  auto rowZero = [f](int half) VARNO_JPEG_AVX2 { return _mm256_loadu_pd(f + 4 * half); };
  idctRowsAvx2(rowZero, rowOf, rowMask, colMask, rowMask | rowMask << 8, out, stride);
}

// The transform in floats, eight lanes a register (twice the doubles'
// four), the same sums in the same order by fused multiply-adds, when it
// can vouch that every sample rounds as the doubles' would; false, nothing
// written, when it cannot. A bound on how far its sums stray from the
// doubles': with A the sum of the magnitudes of the block's dequantised
// coefficients, every matrix entry at most 1/2 and each sum at most eight
// products, a first pass sum strays from the exact one (on the doubles'
// matrix) by at most g / 2 times the sum of the magnitudes of its column,
// g = gamma_9 = 9u / (1 - 9u) for u = 2^-24 (the matrix entry's own
// rounding to a float, and at most eight roundings of the products and
// the sums: a fused step rounds once), and an output by at most
// g A / 4 (1 + g) for its own products and sums plus A g / 4 for the
// errors of its inputs: below 2.7e-7 A. The doubles stray from the exact
// sums by about 2^-29 of that, and adding 128 rounds them by 2^-45 at
// most. Every coefficient and A are whole numbers below 2^24 when A is at
// most 2^20 (a product at or above 2^24 makes A at least that): exact in
// floats. A sample whose float lies farther than the bound from every
// half then rounds to the integer the double rounds to, and is clamped
// alike; one nearer makes the block fall back to the doubles.
struct IdctFloats {
  alignas(32) float c[8][8];   // c[y][v]
  alignas(32) float ct[8][8];  // ct[u][x]
  IdctFloats() {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        c[i][j] = static_cast<float>(kIdctMatrix.c[i][j]);
        ct[i][j] = static_cast<float>(kIdctMatrix.ct[i][j]);
      }
  }
};
const IdctFloats kIdctFloats;

VARNO_JPEG_AVX2 inline float sumOfLanes(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
}

// rowMask and colMask are not 0.
VARNO_JPEG_AVX2_FMA inline bool idctFloatAvx2(const int16_t coef[64], const float qf[64], double dc, unsigned rowMask,
                                              unsigned colMask, unsigned char* out, int64_t stride) {
  const IdctFloats& m = kIdctFloats;
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  auto rowOf = [coef, qf](int v) VARNO_JPEG_AVX2 {
    const __m256 c =
        _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * v))));
    return _mm256_mul_ps(c, _mm256_loadu_ps(qf + 8 * v));
  };
  unsigned rows = rowMask;
  int v = __builtin_ctz(rows);
  __m256 fv = rowOf(v);
  if (v == 0) fv = _mm256_blend_ps(fv, _mm256_set1_ps(static_cast<float>(dc)), 1);
  __m256 total = _mm256_and_ps(fv, magnitude);
  alignas(32) float t[8][8];  // t[y][u]
  if (rowMask == 1) {
    // Row 0 alone: every t[y] is the same (c[y][0] does not depend on y),
    // and so is every output row.
    _mm256_store_ps(t[0], _mm256_mul_ps(_mm256_broadcast_ss(&m.c[0][0]), fv));
  } else {
#define VARNO_JPEG_EIGHT(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7)
#define VARNO_JPEG_FIRST(y) __m256 a##y = _mm256_mul_ps(_mm256_broadcast_ss(&m.c[y][v]), fv);
    VARNO_JPEG_EIGHT(VARNO_JPEG_FIRST)
    for (rows &= rows - 1; rows; rows &= rows - 1) {
      v = __builtin_ctz(rows);
      fv = rowOf(v);
      total = _mm256_add_ps(total, _mm256_and_ps(fv, magnitude));
#define VARNO_JPEG_ROW(y) a##y = _mm256_fmadd_ps(_mm256_broadcast_ss(&m.c[y][v]), fv, a##y);
      VARNO_JPEG_EIGHT(VARNO_JPEG_ROW)
    }
#define VARNO_JPEG_KEEP(y) _mm256_store_ps(t[y], a##y);
    VARNO_JPEG_EIGHT(VARNO_JPEG_KEEP)
  }
  const float a = sumOfLanes(total);
  if (!(a <= 0x1p20f)) return false;
  const __m256 limit = _mm256_set1_ps(0.5f - (a * 2.75e-7f + 0x1p-20f));
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  const __m256i bias = _mm256_set1_epi32(128);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int u0 = __builtin_ctz(colMask);
  if (rowMask == 1) {
    __m256 s = _mm256_mul_ps(_mm256_load_ps(m.ct[u0]), _mm256_broadcast_ss(&t[0][u0]));
    for (unsigned cols = colMask & (colMask - 1); cols; cols &= cols - 1) {
      const int u = __builtin_ctz(cols);
      s = _mm256_fmadd_ps(_mm256_load_ps(m.ct[u]), _mm256_broadcast_ss(&t[0][u]), s);
    }
    const __m256 r = _mm256_round_ps(s, kNearest);
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(s, r), magnitude), limit, _CMP_GE_OQ)))
      return false;
    const __m256i i = _mm256_add_epi32(_mm256_cvtps_epi32(r), bias);
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    const __m128i row = _mm_packus_epi16(w, w);
    for (int y = 0; y < 8; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), row);
    return true;
  }
  // Output row y: s[y][x] = sum over u of ct[u][x] t[y][u].
  const __m256 c0 = _mm256_load_ps(m.ct[u0]);
#define VARNO_JPEG_FIRST2(y) __m256 s##y = _mm256_mul_ps(c0, _mm256_broadcast_ss(&t[y][u0]));
  VARNO_JPEG_EIGHT(VARNO_JPEG_FIRST2)
  for (unsigned cols = colMask & (colMask - 1); cols; cols &= cols - 1) {
    const int u = __builtin_ctz(cols);
    const __m256 cu = _mm256_load_ps(m.ct[u]);
#define VARNO_JPEG_COL(y) s##y = _mm256_fmadd_ps(cu, _mm256_broadcast_ss(&t[y][u]), s##y);
    VARNO_JPEG_EIGHT(VARNO_JPEG_COL)
  }
  __m256 near = _mm256_setzero_ps();
#define VARNO_JPEG_ROUND(y)                            \
  const __m256 r##y = _mm256_round_ps(s##y, kNearest); \
  near = _mm256_or_ps(near, _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(s##y, r##y), magnitude), limit, _CMP_GE_OQ));
  VARNO_JPEG_EIGHT(VARNO_JPEG_ROUND)
  if (_mm256_movemask_ps(near)) return false;
  // Four rows at a time: saturated to 16 bits, then to bytes (0..255),
  // which the packs leave interleaved by 128-bit halves; the permutation
  // puts each row's eight bytes together.
  auto four = [&](__m256 ra, __m256 rb, __m256 rc, __m256 rd, unsigned char* o) VARNO_JPEG_AVX2 {
    const __m256i ab = _mm256_packs_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(ra), bias),
                                          _mm256_add_epi32(_mm256_cvtps_epi32(rb), bias));
    const __m256i cd = _mm256_packs_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(rc), bias),
                                          _mm256_add_epi32(_mm256_cvtps_epi32(rd), bias));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lo);
    _mm_storeh_pd(reinterpret_cast<double*>(o + stride), _mm_castsi128_pd(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 2 * stride), hi);
    _mm_storeh_pd(reinterpret_cast<double*>(o + 3 * stride), _mm_castsi128_pd(hi));
  };
  four(r0, r1, r2, r3, out);
  four(r4, r5, r6, r7, out + 4 * stride);
  return true;
#undef VARNO_JPEG_FIRST
#undef VARNO_JPEG_ROW
#undef VARNO_JPEG_KEEP
#undef VARNO_JPEG_FIRST2
#undef VARNO_JPEG_COL
#undef VARNO_JPEG_ROUND
#undef VARNO_JPEG_EIGHT
}

// Each half row dequantised in a register as the transform reads it, with
// the DC term put in place in row 0: no store and reload of the block.
VARNO_JPEG_AVX2 void blockAvx2(const int16_t coef[64], const double q[64], const float*, double dc, unsigned rowMask,
                               unsigned colMask, unsigned halfRows, unsigned char* out, int64_t stride) {
  auto rowOf = [coef, q](int v, int half) VARNO_JPEG_AVX2 {
    const int i = 8 * v + 4 * half;
    const __m256d c =
        _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coef + i))));
    return _mm256_mul_pd(c, _mm256_loadu_pd(q + i));
  };
  auto rowZero = [rowOf, dc](int half) VARNO_JPEG_AVX2 {
    const __m256d f = rowOf(0, half);
    return half == 0 ? _mm256_blend_pd(f, _mm256_set1_pd(dc), 1) : f;
  };
  idctRowsAvx2(rowZero, rowOf, rowMask, colMask, halfRows, out, stride);
}

// The floats first, the doubles where they cannot vouch for a sample.
VARNO_JPEG_AVX2_FMA void blockAvx2Fma(const int16_t coef[64], const double q[64], const float qf[64], double dc,
                                      unsigned rowMask, unsigned colMask, unsigned halfRows, unsigned char* out,
                                      int64_t stride) {
  if (rowMask && colMask && idctFloatAvx2(coef, qf, dc, rowMask, colMask, out, stride)) return;
  blockAvx2(coef, q, qf, dc, rowMask, colMask, halfRows, out, stride);
}

VARNO_JPEG_AVX2 void dequantiseAvx2(const int16_t coef[64], const double q[64], unsigned rowMask, double f[64]) {
  for (unsigned rows = rowMask; rows; rows &= rows - 1) {
    const int i = 8 * __builtin_ctz(rows);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i));
    const __m256d lo = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(c));
    const __m256d hi = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_unpackhi_epi64(c, c)));
    _mm256_storeu_pd(f + i, _mm256_mul_pd(lo, _mm256_loadu_pd(q + i)));
    _mm256_storeu_pd(f + i + 4, _mm256_mul_pd(hi, _mm256_loadu_pd(q + i + 4)));
  }
}

VARNO_JPEG_AVX2 void widenAvx2(const unsigned char* src, double* dst, int64_t n) {
  int64_t x = 0;
  for (; x + 4 <= n; x += 4) {
    int32_t four;
    std::memcpy(&four, src + x, 4);
    _mm256_storeu_pd(dst + x, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four))));
  }
  for (; x < n; ++x) dst[x] = src[x];
}

VARNO_JPEG_AVX2 void horizontalAvx2(const unsigned char* src, int64_t srcLength, const HorizontalTaps& taps,
                                    double* scratch, double* dst, int64_t n) {
  widenAvx2(src, scratch, srcLength);
  const int32_t *i0 = taps.i0.data(), *i1 = taps.i1.data();
  const double *w0 = taps.w0.data(), *w1 = taps.w1.data();
  // The masked gather: the plain one trips GCC's uninitialised warning.
  const __m256d zero = _mm256_setzero_pd(), all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  int64_t x = 0;
  for (const HorizontalTaps::Run& run : taps.four.runs) {
    x = 4 * int64_t{run.group};
    if (x + 4 > n) break;
    const int32_t b = taps.four.base[run.group];
    const __m256d v0 = _mm256_loadu_pd(w0 + x), v1 = _mm256_loadu_pd(w1 + x);
    if (b < 0) {
      const __m256d a0 =
          _mm256_mask_i32gather_pd(zero, scratch, _mm_loadu_si128(reinterpret_cast<const __m128i*>(i0 + x)), all, 8);
      const __m256d a1 =
          _mm256_mask_i32gather_pd(zero, scratch, _mm_loadu_si128(reinterpret_cast<const __m128i*>(i1 + x)), all, 8);
      _mm256_storeu_pd(dst + x, _mm256_add_pd(_mm256_mul_pd(a0, v0), _mm256_mul_pd(a1, v1)));
      x += 4;
      continue;
    }
    // The four samples from base, each output's picked by a lane
    // permutation: no gather.
    const __m256i* lanes = reinterpret_cast<const __m256i*>(taps.four.lanes.data() + 4 * x);
    const __m256i l0 = _mm256_loadu_si256(lanes), l1 = _mm256_loadu_si256(lanes + 1);
    const double* window = scratch + b;
    const int64_t count = std::min<int64_t>(run.count, (n - x) / 4);
    for (int64_t k = 0; k < count; ++k, x += 4, window += run.step) {
      const __m256 w = _mm256_castpd_ps(_mm256_loadu_pd(window));
      const __m256d a0 = _mm256_castps_pd(_mm256_permutevar8x32_ps(w, l0));
      const __m256d a1 = _mm256_castps_pd(_mm256_permutevar8x32_ps(w, l1));
      _mm256_storeu_pd(dst + x, _mm256_add_pd(_mm256_mul_pd(a0, v0), _mm256_mul_pd(a1, v1)));
    }
  }
  for (; x < n; ++x) dst[x] = scratch[i0[x]] * w0[x] + scratch[i1[x]] * w1[x];
}

VARNO_JPEG_AVX2 void verticalAvx2(const double* h0, const double* h1, double fy, double* dst, int64_t n) {
  const double gy = 1 - fy;
  const __m256d g = _mm256_set1_pd(gy), f = _mm256_set1_pd(fy);
  int64_t x = 0;
  for (; x + 4 <= n; x += 4)
    _mm256_storeu_pd(
        dst + x, _mm256_add_pd(_mm256_mul_pd(g, _mm256_loadu_pd(h0 + x)), _mm256_mul_pd(f, _mm256_loadu_pd(h1 + x))));
  for (; x < n; ++x) dst[x] = gy * h0[x] + fy * h1[x];
}

// Four RGBA pixels from four luma and chroma samples, from
// b = cb - 128 and r = cr - 128.
VARNO_JPEG_AVX2 inline __m128i ycc4Centred(__m256d a0, __m256d b, __m256d r) {
  const __m256d red = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_set1_pd(1.402), r));
  const __m256d green = _mm256_sub_pd(_mm256_sub_pd(a0, _mm256_mul_pd(_mm256_set1_pd(0.344136), b)),
                                      _mm256_mul_pd(_mm256_set1_pd(0.714136), r));
  const __m256d blue = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_set1_pd(1.772), b));
  const __m128i rg = _mm_packus_epi32(smallBytes4(red), smallBytes4(green));
  const __m128i ba = _mm_packus_epi32(smallBytes4(blue), _mm_set1_epi32(255));
  // From r0..r3 g0..g3 b0..b3 a0..a3 to r0 g0 b0 a0 r1 ...
  return _mm_shuffle_epi8(_mm_packus_epi16(rg, ba),
                          _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

VARNO_JPEG_AVX2 inline __m128i ycc4(__m256d a0, __m256d cb, __m256d cr) {
  const __m256d half = _mm256_set1_pd(128.0);
  return ycc4Centred(a0, _mm256_sub_pd(cb, half), _mm256_sub_pd(cr, half));
}

VARNO_JPEG_AVX2 void yccAvx2(const double* y, const double* cb, const double* cr, unsigned char* rgba, int64_t n) {
  int64_t x = 0;
  for (; x + 4 <= n; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x),
                     ycc4(_mm256_loadu_pd(y + x), _mm256_loadu_pd(cb + x), _mm256_loadu_pd(cr + x)));
  for (; x < n; ++x) yccPixel(y[x], cb[x], cr[x], rgba + 4 * x);
}

VARNO_JPEG_AVX2 void yccSubsampledAvx2(const unsigned char* y, const double* cb0, const double* cb1, double fb,
                                       const double* cr0, const double* cr1, double fr, unsigned char* rgba,
                                       int64_t n) {
  const double gb = 1 - fb, gr = 1 - fr;
  const __m256d vgb = _mm256_set1_pd(gb), vfb = _mm256_set1_pd(fb), vgr = _mm256_set1_pd(gr), vfr = _mm256_set1_pd(fr);
  int64_t x = 0;
  for (; x + 4 <= n; x += 4) {
    int32_t four;
    std::memcpy(&four, y + x, 4);
    const __m256d a0 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
    const __m256d cb =
        _mm256_add_pd(_mm256_mul_pd(vgb, _mm256_loadu_pd(cb0 + x)), _mm256_mul_pd(vfb, _mm256_loadu_pd(cb1 + x)));
    const __m256d cr =
        _mm256_add_pd(_mm256_mul_pd(vgr, _mm256_loadu_pd(cr0 + x)), _mm256_mul_pd(vfr, _mm256_loadu_pd(cr1 + x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x), ycc4(a0, cb, cr));
  }
  for (; x < n; ++x) yccPixel(y[x], gb * cb0[x] + fb * cb1[x], gr * cr0[x] + fr * cr1[x], rgba + 4 * x);
}

// The chroma in eighths, sixteen outputs at a time: the row's bytes are
// copied into the scratch first (a group's window may reach past the
// row's end), each group's two sources picked from its 16-byte window by
// a byte shuffle, widened and weighted in 16-bit lanes.
VARNO_JPEG_AVX2 void horizontalEighthsAvx2(const unsigned char* src, int64_t srcLength, const EighthTaps& taps,
                                           int16_t* scratch, int16_t* dst, int64_t n) {
  auto* bytes = reinterpret_cast<unsigned char*>(scratch);  // 2 srcLength + 64 bytes
  std::memcpy(bytes, src, static_cast<size_t>(srcLength));
  const int32_t *i0 = taps.i0.data(), *i1 = taps.i1.data();
  const int16_t *w0 = taps.w0.data(), *w1 = taps.w1.data();
  const EighthTaps::Sixteen& s = taps.sixteen;
  const int64_t groups = std::min<int64_t>(n / 16, static_cast<int64_t>(s.base.size()));
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t x = 16 * g;
    const int32_t b = s.base[g];
    if (b < 0) {
      for (int64_t k = x; k < x + 16; ++k) dst[k] = static_cast<int16_t>(src[i0[k]] * w0[k] + src[i1[k]] * w1[k]);
      continue;
    }
    const uint8_t* l = s.lanes.data() + 32 * s.pattern[g];
    const int16_t* w = s.weights.data() + 32 * s.pattern[g];
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + b));
    const __m256i a0 =
        _mm256_cvtepu8_epi16(_mm_shuffle_epi8(window, _mm_loadu_si128(reinterpret_cast<const __m128i*>(l))));
    const __m256i a1 =
        _mm256_cvtepu8_epi16(_mm_shuffle_epi8(window, _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16))));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst + x),
        _mm256_add_epi16(_mm256_mullo_epi16(a0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))),
                         _mm256_mullo_epi16(a1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16)))));
  }
  for (int64_t x = 16 * groups; x < n; ++x) dst[x] = static_cast<int16_t>(src[i0[x]] * w0[x] + src[i1[x]] * w1[x]);
}

VARNO_JPEG_AVX2 void verticalEighthsAvx2(const int16_t* h0, const int16_t* h1, int g, int f, int16_t* dst, int64_t n) {
  const __m256i vg = _mm256_set1_epi16(static_cast<int16_t>(g)), vf = _mm256_set1_epi16(static_cast<int16_t>(f));
  const __m256i centre = _mm256_set1_epi16(128 * 64);
  int64_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i a = _mm256_mullo_epi16(vg, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h0 + x)));
    const __m256i b = _mm256_mullo_epi16(vf, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1 + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_sub_epi16(_mm256_add_epi16(a, b), centre));
  }
  verticalEighthsScalar(h0 + x, h1 + x, g, f, dst + x, n - x);
}

// The colour's factors for chroma in 64ths, the distance from a half
// beyond which a float group is trusted, and the mask of a float's
// magnitude, for the float colour loops below.
struct Colour8Constants {
  __m256 kr, kgb, kgr, kb, nearHalf, magnitude;
};
VARNO_JPEG_AVX2 inline Colour8Constants colour8Constants() {
  return {_mm256_set1_ps(static_cast<float>(1.402 / 64)),
          _mm256_set1_ps(static_cast<float>(0.344136 / 64)),
          _mm256_set1_ps(static_cast<float>(0.714136 / 64)),
          _mm256_set1_ps(static_cast<float>(1.772 / 64)),
          _mm256_set1_ps(0.5f - 1.0f / 4096),
          _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))};
}

// The colour from the chroma in 64ths, eight pixels at a time in floats:
// the inputs are whole numbers (luma 0..255, |b|, |r| <= 8192), so the
// float sums stray from the exact values by less than 6e-5 (products
// below 228 and sums below 512, each rounded by at most 2^-24 of itself).
// The doubles stray by less than 1e-12, and an exact value that is not a
// half-integer lies at least 1 / 8e6 from one (its denominator divides
// 64e6), so away from the halves the doubles and the floats round to the
// same integer. A group with a float within 2^-12 of a half is left to
// the doubles of the scalar form.
VARNO_JPEG_AVX2 inline bool ycc8Eighths(const unsigned char* y, __m128i b16, __m128i r16, unsigned char* rgba) {
  const auto [kr, kgb, kgr, kb, nearHalf, magnitude] = colour8Constants();
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  const __m256 a0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y))));
  const __m256 vb = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(b16));
  const __m256 vr = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(r16));
  const __m256 red = _mm256_add_ps(a0, _mm256_mul_ps(kr, vr));
  const __m256 green = _mm256_sub_ps(_mm256_sub_ps(a0, _mm256_mul_ps(kgb, vb)), _mm256_mul_ps(kgr, vr));
  const __m256 blue = _mm256_add_ps(a0, _mm256_mul_ps(kb, vb));
  const __m256 rr = _mm256_round_ps(red, kNearest), rg = _mm256_round_ps(green, kNearest),
               rb = _mm256_round_ps(blue, kNearest);
  const __m256 near = _mm256_or_ps(
      _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(red, rr), magnitude), nearHalf, _CMP_GT_OQ),
      _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(green, rg), magnitude), nearHalf, _CMP_GT_OQ),
                   _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(blue, rb), magnitude), nearHalf, _CMP_GT_OQ)));
  if (_mm256_movemask_ps(near)) return false;
  // Per 128-bit half: r0..r3 g0..g3 b0..b3 a0..a3 (r4.. in the upper
  // one), saturated to 0..255, then r0 g0 b0 a0 r1 ...
  const __m256i rgbx = _mm256_packus_epi16(_mm256_packs_epi32(_mm256_cvtps_epi32(rr), _mm256_cvtps_epi32(rg)),
                                           _mm256_packs_epi32(_mm256_cvtps_epi32(rb), _mm256_set1_epi32(255)));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(rgba),
      _mm256_shuffle_epi8(rgbx, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                                 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)));
  return true;
}

VARNO_JPEG_AVX2 void yccEighthsAvx2(const unsigned char* y, const int16_t* b, const int16_t* r, unsigned char* rgba,
                                    int64_t n) {
  int64_t x = 0;
  for (; x + 8 <= n; x += 8)
    if (!ycc8Eighths(y + x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)), rgba + 4 * x))
      yccEighthsScalar(y + x, b + x, r + x, rgba + 4 * x, 8);
  yccEighthsScalar(y + x, b + x, r + x, rgba + 4 * x, n - x);
}

// The same with the vertical pass of both chroma rows done in the loop,
// in 16-bit lanes as verticalEighthsAvx2 does.
VARNO_JPEG_AVX2 void yccEighthsRowsAvx2(const unsigned char* y, const int16_t* cb0, const int16_t* cb1, int gb, int fb,
                                        const int16_t* cr0, const int16_t* cr1, int gr, int fr, unsigned char* rgba,
                                        int64_t n) {
  const __m128i vgb = _mm_set1_epi16(static_cast<int16_t>(gb)), vfb = _mm_set1_epi16(static_cast<int16_t>(fb));
  const __m128i vgr = _mm_set1_epi16(static_cast<int16_t>(gr)), vfr = _mm_set1_epi16(static_cast<int16_t>(fr));
  const __m128i centre = _mm_set1_epi16(128 * 64);
  auto load = [](const int16_t* p) VARNO_JPEG_AVX2 { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int64_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i b16 =
        _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(vgb, load(cb0 + x)), _mm_mullo_epi16(vfb, load(cb1 + x))), centre);
    const __m128i r16 =
        _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(vgr, load(cr0 + x)), _mm_mullo_epi16(vfr, load(cr1 + x))), centre);
    if (ycc8Eighths(y + x, b16, r16, rgba + 4 * x)) continue;
    alignas(16) int16_t b[8], r[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), b16);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), r16);
    yccEighthsScalar(y + x, b, r, rgba + 4 * x, 8);
  }
  yccEighthsRowsScalar(y + x, cb0 + x, cb1 + x, gb, fb, cr0 + x, cr1 + x, gr, fr, rgba + 4 * x, n - x);
}

// The colour of ycc8Eighths for eight pixels whose luma, b and r are
// 32-bit lanes, by fused multiply-adds (one rounding where there were two:
// the floats stray less still), into RGBA pixels, four per 128-bit half;
// false where a float lies within 2^-12 of a half.
VARNO_JPEG_AVX2_FMA inline bool colour8Fused(__m256i y32, __m256i b32, __m256i r32, __m256i& pixels) {
  const auto [kr, kgb, kgr, kb, nearHalf, magnitude] = colour8Constants();
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  const __m256 a0 = _mm256_cvtepi32_ps(y32), vb = _mm256_cvtepi32_ps(b32), vr = _mm256_cvtepi32_ps(r32);
  const __m256 red = _mm256_fmadd_ps(kr, vr, a0);
  const __m256 green = _mm256_fnmadd_ps(kgr, vr, _mm256_fnmadd_ps(kgb, vb, a0));
  const __m256 blue = _mm256_fmadd_ps(kb, vb, a0);
  const __m256 rr = _mm256_round_ps(red, kNearest), rg = _mm256_round_ps(green, kNearest),
               rb = _mm256_round_ps(blue, kNearest);
  const __m256 off = _mm256_max_ps(_mm256_max_ps(_mm256_and_ps(_mm256_sub_ps(red, rr), magnitude),
                                                 _mm256_and_ps(_mm256_sub_ps(green, rg), magnitude)),
                                   _mm256_and_ps(_mm256_sub_ps(blue, rb), magnitude));
  if (_mm256_movemask_ps(_mm256_cmp_ps(off, nearHalf, _CMP_GT_OQ))) return false;
  const __m256i rgbx = _mm256_packus_epi16(_mm256_packs_epi32(_mm256_cvtps_epi32(rr), _mm256_cvtps_epi32(rg)),
                                           _mm256_packs_epi32(_mm256_cvtps_epi32(rb), _mm256_set1_epi32(255)));
  pixels = _mm256_shuffle_epi8(rgbx, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                                      1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  return true;
}

// yccEighthsRowsAvx2 sixteen pixels at a time: each chroma sample's
// vertical pass straight into 32 bits by a multiply-add of the two rows'
// interleaved samples (pixels 0..3 and 8..11 in one register, 4..7 and
// 12..15 in the other, which the luma is shuffled to match), then the
// colour by fused steps.
VARNO_JPEG_AVX2_FMA void yccEighthsRowsFma(const unsigned char* y, const int16_t* cb0, const int16_t* cb1, int gb,
                                           int fb, const int16_t* cr0, const int16_t* cr1, int gr, int fr,
                                           unsigned char* rgba, int64_t n) {
  const __m256i wb =
      _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(fb) << 16 | static_cast<uint32_t>(gb)));
  const __m256i wr =
      _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(fr) << 16 | static_cast<uint32_t>(gr)));
  const __m256i centre = _mm256_set1_epi32(128 * 64);
  const __m128i lumaOrder = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  int64_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb0 + x)),
                  b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb1 + x)),
                  r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr0 + x)),
                  r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr1 + x));
    const __m256i bLo = _mm256_sub_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(b0, b1), wb), centre);
    const __m256i bHi = _mm256_sub_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(b0, b1), wb), centre);
    const __m256i rLo = _mm256_sub_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r0, r1), wr), centre);
    const __m256i rHi = _mm256_sub_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r0, r1), wr), centre);
    const __m128i luma = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), lumaOrder);
    __m256i lo, hi;
    if (colour8Fused(_mm256_cvtepu8_epi32(luma), bLo, rLo, lo) &&
        colour8Fused(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(luma, luma)), bHi, rHi, hi)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x), _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
      continue;
    }
    yccEighthsRowsScalar(y + x, cb0 + x, cb1 + x, gb, fb, cr0 + x, cr1 + x, gr, fr, rgba + 4 * x, 16);
  }
  yccEighthsRowsAvx2(y + x, cb0 + x, cb1 + x, gb, fb, cr0 + x, cr1 + x, gr, fr, rgba + 4 * x, n - x);
}

const Kernels kAvx2 = {idctAvx2,       dequantiseAvx2,    blockAvx2,         horizontalAvx2,        verticalAvx2,
                       widenAvx2,      yccAvx2,           yccSubsampledAvx2, horizontalEighthsAvx2, verticalEighthsAvx2,
                       yccEighthsAvx2, yccEighthsRowsAvx2};
// With fused multiply-adds (every AVX2 processor but a few early ones has
// them): the block's transform in floats first, and the colour of
// subsampled chroma sixteen pixels at a time.
const Kernels kAvx2Fma = [] {
  Kernels k = kAvx2;
  k.block = blockAvx2Fma;
  k.yccEighthsRows = yccEighthsRowsFma;
  return k;
}();

#define VARNO_JPEG_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx2")))

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// toByte on eight doubles of any value, as 32-bit integers from 0 to 255:
// clamped to 0..255 (toByte gives 0 for everything not above 0), then
// rounded as in smallBytes4.
VARNO_JPEG_AVX512 inline __m256i bytes8(__m512d v) {
  v = _mm512_min_pd(_mm512_max_pd(v, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
  return _mm512_cvttpd_epi32(_mm512_add_pd(v, _mm512_set1_pd(kJustBelowHalf)));
}

// The transform with a whole row of eight in one register. The first pass
// row by row (t[y] = sum over v of c[y][v] f[v], every column at once),
// then the output rows, each sum over u in a register of its own: eight
// independent sums in flight in each pass. The eight sums are named, not
// an array, which GCC would keep in memory.
#define VARNO_JPEG_EIGHT(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7)

VARNO_JPEG_AVX512 inline void storeTwoRows(__m512d a, __m512d b, unsigned char* out, int64_t stride) {
  const __m512d bias = _mm512_set1_pd(128.0);
  const __m512i two =
      _mm512_inserti64x4(_mm512_castsi256_si512(bytes8(_mm512_add_pd(a, bias))), bytes8(_mm512_add_pd(b, bias)), 1);
  const __m128i bytes = _mm512_cvtepi32_epi8(two);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(bytes, bytes));
}

VARNO_JPEG_AVX512 void dequantiseAvx512(const int16_t coef[64], const double q[64], unsigned rowMask, double f[64]) {
  for (unsigned rows = rowMask; rows; rows &= rows - 1) {
    const int i = 8 * __builtin_ctz(rows);
    const __m512d c =
        _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i))));
    _mm512_storeu_pd(f + i, _mm512_mul_pd(c, _mm512_loadu_pd(q + i)));
  }
}

// The transform of the rows of coefficients rowOf(v) gives.
template <typename RowOf>
VARNO_JPEG_AVX512 __attribute__((always_inline)) inline void idctRowsAvx512(RowOf rowOf, unsigned rowMask,
                                                                            unsigned colMask, unsigned char* out,
                                                                            int64_t stride) {
  const IdctMatrix& m = kIdctMatrix;
  if (rowMask == 1) {
    // With coefficients in row 0 only, every t[y] is the same (c[y][0]
    // does not depend on y), and so is every output row: one is computed.
    alignas(64) double t[8];
    _mm512_store_pd(t, _mm512_add_pd(_mm512_setzero_pd(), _mm512_mul_pd(_mm512_set1_pd(m.c[0][0]), rowOf(0))));
    __m512d s = _mm512_setzero_pd();
    for (unsigned cols = colMask; cols; cols &= cols - 1) {
      const int u = __builtin_ctz(cols);
      s = _mm512_add_pd(s, _mm512_mul_pd(_mm512_loadu_pd(m.ct[u]), _mm512_set1_pd(t[u])));
    }
    const __m128i row = _mm256_cvtepi32_epi8(bytes8(_mm512_add_pd(s, _mm512_set1_pd(128.0))));
    for (int y = 0; y < 8; ++y) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * stride), row);
    return;
  }
  alignas(64) double t[8][8];
#define VARNO_JPEG_ZERO(y) __m512d a##y = _mm512_setzero_pd();
  VARNO_JPEG_EIGHT(VARNO_JPEG_ZERO)
  for (unsigned rows = rowMask; rows; rows &= rows - 1) {
    const int v = __builtin_ctz(rows);
    const __m512d fv = rowOf(v);
#define VARNO_JPEG_ROW(y) a##y = _mm512_add_pd(a##y, _mm512_mul_pd(_mm512_set1_pd(m.c[y][v]), fv));
    VARNO_JPEG_EIGHT(VARNO_JPEG_ROW)
  }
#define VARNO_JPEG_KEEP(y) _mm512_store_pd(t[y], a##y);
  VARNO_JPEG_EIGHT(VARNO_JPEG_KEEP)
#define VARNO_JPEG_REZERO(y) a##y = _mm512_setzero_pd();
  VARNO_JPEG_EIGHT(VARNO_JPEG_REZERO)
  for (unsigned cols = colMask; cols; cols &= cols - 1) {
    const int u = __builtin_ctz(cols);
    const __m512d cu = _mm512_loadu_pd(m.ct[u]);
#define VARNO_JPEG_COL(y) a##y = _mm512_add_pd(a##y, _mm512_mul_pd(cu, _mm512_set1_pd(t[y][u])));
    VARNO_JPEG_EIGHT(VARNO_JPEG_COL)
  }
  storeTwoRows(a0, a1, out, stride);
  storeTwoRows(a2, a3, out + 2 * stride, stride);
  storeTwoRows(a4, a5, out + 4 * stride, stride);
  storeTwoRows(a6, a7, out + 6 * stride, stride);
#undef VARNO_JPEG_ZERO
#undef VARNO_JPEG_ROW
#undef VARNO_JPEG_KEEP
#undef VARNO_JPEG_REZERO
#undef VARNO_JPEG_COL
#undef VARNO_JPEG_EIGHT
}

VARNO_JPEG_AVX512 void idctAvx512(const double f[64], unsigned rowMask, unsigned colMask, unsigned char* out,
                                  int64_t stride) {
  idctRowsAvx512([f](int v) VARNO_JPEG_AVX512 { return _mm512_loadu_pd(f + 8 * v); }, rowMask, colMask, out, stride);
}

// Each row dequantised in a register as the transform reads it, with the
// DC term put in place in row 0: no store and reload of the block.
VARNO_JPEG_AVX512 void blockAvx512(const int16_t coef[64], const double q[64], const float*, double dc,
                                   unsigned rowMask, unsigned colMask, unsigned, unsigned char* out, int64_t stride) {
  auto rowOf = [coef, q, dc](int v) VARNO_JPEG_AVX512 {
    const __m512d c =
        _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * v))));
    const __m512d f = _mm512_mul_pd(c, _mm512_loadu_pd(q + 8 * v));
    return v == 0 ? _mm512_mask_mov_pd(f, 1, _mm512_set1_pd(dc)) : f;
  };
  idctRowsAvx512(rowOf, rowMask, colMask, out, stride);
}

// Eight RGBA pixels from eight luma and chroma samples, as in ycc4.
// From b = cb - 128 and r = cr - 128.
VARNO_JPEG_AVX512 inline __m256i ycc8Centred(__m512d a0, __m512d b, __m512d r) {
  const __m512d h = _mm512_set1_pd(kJustBelowHalf);
  const __m512d red = _mm512_add_pd(a0, _mm512_mul_pd(_mm512_set1_pd(1.402), r));
  const __m512d green = _mm512_sub_pd(_mm512_sub_pd(a0, _mm512_mul_pd(_mm512_set1_pd(0.344136), b)),
                                      _mm512_mul_pd(_mm512_set1_pd(0.714136), r));
  const __m512d blue = _mm512_add_pd(a0, _mm512_mul_pd(_mm512_set1_pd(1.772), b));
  // As smallBytes4: the values stay far below 2^30, the packs saturate.
  const __m256i ri = _mm512_cvttpd_epi32(_mm512_add_pd(red, h)), gi = _mm512_cvttpd_epi32(_mm512_add_pd(green, h));
  const __m256i bi = _mm512_cvttpd_epi32(_mm512_add_pd(blue, h));
  // Per 128-bit half: r0..r3 g0..g3 b0..b3 a0..a3 (r4.. in the upper one),
  // then r0 g0 b0 a0 r1 ...
  const __m256i rgba =
      _mm256_packus_epi16(_mm256_packus_epi32(ri, gi), _mm256_packus_epi32(bi, _mm256_set1_epi32(255)));
  return _mm256_shuffle_epi8(rgba, _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                                    1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

VARNO_JPEG_AVX512 inline __m256i ycc8(__m512d a0, __m512d cb, __m512d cr) {
  const __m512d half = _mm512_set1_pd(128.0);
  return ycc8Centred(a0, _mm512_sub_pd(cb, half), _mm512_sub_pd(cr, half));
}

VARNO_JPEG_AVX512 void yccAvx512(const double* y, const double* cb, const double* cr, unsigned char* rgba, int64_t n) {
  int64_t x = 0;
  for (; x + 8 <= n; x += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x),
                        ycc8(_mm512_loadu_pd(y + x), _mm512_loadu_pd(cb + x), _mm512_loadu_pd(cr + x)));
  yccAvx2(y + x, cb + x, cr + x, rgba + 4 * x, n - x);
}

VARNO_JPEG_AVX512 void yccSubsampledAvx512(const unsigned char* y, const double* cb0, const double* cb1, double fb,
                                           const double* cr0, const double* cr1, double fr, unsigned char* rgba,
                                           int64_t n) {
  const double gb = 1 - fb, gr = 1 - fr;
  const __m512d vgb = _mm512_set1_pd(gb), vfb = _mm512_set1_pd(fb), vgr = _mm512_set1_pd(gr), vfr = _mm512_set1_pd(fr);
  int64_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m512d a0 =
        _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x))));
    const __m512d cb =
        _mm512_add_pd(_mm512_mul_pd(vgb, _mm512_loadu_pd(cb0 + x)), _mm512_mul_pd(vfb, _mm512_loadu_pd(cb1 + x)));
    const __m512d cr =
        _mm512_add_pd(_mm512_mul_pd(vgr, _mm512_loadu_pd(cr0 + x)), _mm512_mul_pd(vfr, _mm512_loadu_pd(cr1 + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x), ycc8(a0, cb, cr));
  }
  yccSubsampledAvx2(y + x, cb0 + x, cb1 + x, fb, cr0 + x, cr1 + x, fr, rgba + 4 * x, n - x);
}

VARNO_JPEG_AVX512 void horizontalAvx512(const unsigned char* src, int64_t srcLength, const HorizontalTaps& taps,
                                        double* scratch, double* dst, int64_t n) {
  widenAvx2(src, scratch, srcLength);
  const int32_t *i0 = taps.i0.data(), *i1 = taps.i1.data();
  const double *w0 = taps.w0.data(), *w1 = taps.w1.data();
  int64_t x = 0;
  for (const HorizontalTaps::Run& run : taps.eight.runs) {
    x = 8 * int64_t{run.group};
    if (x + 8 > n) break;
    const int32_t b = taps.eight.base[run.group];
    if (b < 0) {
      for (const int64_t end = x + 8; x < end; ++x) dst[x] = scratch[i0[x]] * w0[x] + scratch[i1[x]] * w1[x];
      continue;
    }
    // The eight samples from base, each output's picked by a permutation.
    const __m512d v0 = _mm512_loadu_pd(w0 + x), v1 = _mm512_loadu_pd(w1 + x);
    const int32_t* lanes = taps.eight.lanes.data() + 2 * x;
    const __m512i l0 = _mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes)));
    const __m512i l1 = _mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8)));
    const double* window = scratch + b;
    const int64_t count = std::min<int64_t>(run.count, (n - x) / 8);
    for (int64_t k = 0; k < count; ++k, x += 8, window += run.step) {
      const __m512d w = _mm512_loadu_pd(window);
      const __m512d a0 = _mm512_permutexvar_pd(l0, w), a1 = _mm512_permutexvar_pd(l1, w);
      _mm512_storeu_pd(dst + x, _mm512_add_pd(_mm512_mul_pd(a0, v0), _mm512_mul_pd(a1, v1)));
    }
  }
  for (; x < n; ++x) dst[x] = scratch[i0[x]] * w0[x] + scratch[i1[x]] * w1[x];
}

VARNO_JPEG_AVX512 void verticalAvx512(const double* h0, const double* h1, double fy, double* dst, int64_t n) {
  const double gy = 1 - fy;
  const __m512d g = _mm512_set1_pd(gy), f = _mm512_set1_pd(fy);
  int64_t x = 0;
  for (; x + 8 <= n; x += 8)
    _mm512_storeu_pd(
        dst + x, _mm512_add_pd(_mm512_mul_pd(g, _mm512_loadu_pd(h0 + x)), _mm512_mul_pd(f, _mm512_loadu_pd(h1 + x))));
  verticalAvx2(h0 + x, h1 + x, fy, dst + x, n - x);
}

VARNO_JPEG_AVX512 void horizontalEighthsAvx512(const unsigned char* src, int64_t srcLength, const EighthTaps& taps,
                                               int16_t* scratch, int16_t* dst, int64_t n) {
  int64_t i = 0;
  for (; i + 32 <= srcLength; i += 32)
    _mm512_storeu_si512(scratch + i,
                        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))));
  for (; i < srcLength; ++i) scratch[i] = src[i];
  const int32_t *i0 = taps.i0.data(), *i1 = taps.i1.data();
  const int16_t *w0 = taps.w0.data(), *w1 = taps.w1.data();
  const int64_t groups = std::min<int64_t>(n / 32, static_cast<int64_t>(taps.base.size()));
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t x = 32 * g;
    const int32_t b = taps.base[g];
    if (b < 0) {
      for (int64_t k = x; k < x + 32; ++k)
        dst[k] = static_cast<int16_t>(scratch[i0[k]] * w0[k] + scratch[i1[k]] * w1[k]);
      continue;
    }
    // The 32 samples from base, each output's two picked by a permutation.
    const int16_t* l = taps.lanes.data() + 64 * taps.pattern[g];
    const int16_t* w = taps.weights.data() + 64 * taps.pattern[g];
    const __m512i window = _mm512_loadu_si512(scratch + b);
    const __m512i a0 = _mm512_permutexvar_epi16(_mm512_loadu_si512(l), window);
    const __m512i a1 = _mm512_permutexvar_epi16(_mm512_loadu_si512(l + 32), window);
    _mm512_storeu_si512(dst + x, _mm512_add_epi16(_mm512_mullo_epi16(a0, _mm512_loadu_si512(w)),
                                                  _mm512_mullo_epi16(a1, _mm512_loadu_si512(w + 32))));
  }
  for (int64_t x = 32 * groups; x < n; ++x)
    dst[x] = static_cast<int16_t>(scratch[i0[x]] * w0[x] + scratch[i1[x]] * w1[x]);
}

VARNO_JPEG_AVX512 void verticalEighthsAvx512(const int16_t* h0, const int16_t* h1, int g, int f, int16_t* dst,
                                             int64_t n) {
  const __m512i vg = _mm512_set1_epi16(static_cast<int16_t>(g)), vf = _mm512_set1_epi16(static_cast<int16_t>(f));
  const __m512i centre = _mm512_set1_epi16(128 * 64);
  int64_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m512i a = _mm512_mullo_epi16(vg, _mm512_loadu_si512(h0 + x));
    const __m512i b = _mm512_mullo_epi16(vf, _mm512_loadu_si512(h1 + x));
    _mm512_storeu_si512(dst + x, _mm512_sub_epi16(_mm512_add_epi16(a, b), centre));
  }
  verticalEighthsScalar(h0 + x, h1 + x, g, f, dst + x, n - x);
}

VARNO_JPEG_AVX512 void yccEighthsAvx512(const unsigned char* y, const int16_t* b, const int16_t* r, unsigned char* rgba,
                                        int64_t n) {
  const __m512d sixtyFourth = _mm512_set1_pd(1.0 / 64);
  int64_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m512d a0 =
        _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x))));
    const __m512d vb = _mm512_mul_pd(
        _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)))),
        sixtyFourth);
    const __m512d vr = _mm512_mul_pd(
        _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)))),
        sixtyFourth);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x), ycc8Centred(a0, vb, vr));
  }
  yccEighthsScalar(y + x, b + x, r + x, rgba + 4 * x, n - x);
}

const Kernels kAvx512 = {
    idctAvx512,       dequantiseAvx512, blockAvx512,         horizontalAvx512,        verticalAvx512,
    widenAvx2,        yccAvx512,        yccSubsampledAvx512, horizontalEighthsAvx512, verticalEighthsAvx512,
    yccEighthsAvx512, nullptr};

#pragma GCC diagnostic pop

#endif  // VARNO_JPEG_X86

}  // namespace

const Kernels& scalarKernels() { return kScalar; }

const Kernels* avx2Kernels() {
#if VARNO_JPEG_X86
  static const bool have = __builtin_cpu_supports("avx2") != 0, fma = have && __builtin_cpu_supports("fma");
  return fma ? &kAvx2Fma : have ? &kAvx2 : nullptr;
#else
  return nullptr;
#endif
}

const Kernels* avx2KernelsWithoutFma() {
#if VARNO_JPEG_X86
  static const bool have = __builtin_cpu_supports("avx2") != 0;
  return have ? &kAvx2 : nullptr;
#else
  return nullptr;
#endif
}

const Kernels* avx512Kernels() {
#if VARNO_JPEG_X86
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  return have ? &kAvx512 : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace varno::picture::jpegk
