#include "media/sample_runs.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "media/sample_rows.h"

namespace varno::media {

namespace {

// Whether two samples hold the same bits (a zero's sign and NaNs told apart).
bool sameBits(const float* a, const float* b) {
  uint64_t a01, b01;
  uint32_t a2, b2;
  std::memcpy(&a01, a, 8);
  std::memcpy(&b01, b, 8);
  std::memcpy(&a2, a + 2, 4);
  std::memcpy(&b2, b + 2, 4);
  return a01 == b01 && a2 == b2;
}

void mark(uint64_t* marks, int64_t x) { marks[x >> 6] |= uint64_t{1} << (x & 63); }

// resolvePixel on the three lanes of acc at once: the same float products,
// the same rounding in doubles and the same clamps (maxpd gives its second
// operand, 0, for NaN, as `d > 0 ? d : 0` does).
void resolveSums(Float4 acc, float inv, uint8_t* out) {
#if defined(__x86_64__)
  const __m128 v = _mm_mul_ps(_mm_mul_ps(__m128(acc), _mm_set1_ps(inv)), _mm_set1_ps(255.0f));
  const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
  const __m128d lo = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(v), half), zero), top);
  const __m128d hi = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), half), zero), top);
  const __m128i a = _mm_cvttpd_epi32(lo), b = _mm_cvttpd_epi32(hi);
  out[0] = uint8_t(_mm_cvtsi128_si32(a));
  out[1] = uint8_t(_mm_extract_epi16(a, 2));
  out[2] = uint8_t(_mm_cvtsi128_si32(b));
#else
  resolvePixel(acc[0], acc[1], acc[2], inv, out);
#endif
}

// n pixels of the same three bytes: sixteen at a time from a 48-byte
// pattern, which a compiler turns into three vector stores.
void fillPixels(uint8_t* out, int64_t n, const uint8_t px[3]) {
  if (n >= 16) {
    uint8_t pattern[52];
    const uint32_t word = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
    for (int i = 0; i < 16; ++i) std::memcpy(pattern + i * 3, &word, 4);
    for (; n >= 16; n -= 16, out += 48) std::memcpy(out, pattern, 48);
  }
  for (; n > 0; --n, out += 3) {
    out[0] = px[0];
    out[1] = px[1];
    out[2] = px[2];
  }
}

// resolveRuns for a scale S known at compile time (0: use n).
template <int64_t S>
void resolveRunsOf(const SampleRuns* const* rows, int64_t n, int64_t width, float inv, uint8_t* out) {
  const int64_t s = S ? S : n;
  constexpr int64_t kMaxScale = 16;
  const SampleRun* local[kMaxScale];
  std::vector<const SampleRun*> many;
  if (s > kMaxScale) many.resize(size_t(s));
  const SampleRun** at = s > kMaxScale ? many.data() : local;
  for (int64_t k = 0; k < s; ++k) at[k] = rows[k]->data();
  int64_t x = 0;
  while (x < width) {
    const int64_t xs = x * s;
    bool alike = true;  // every sample row holds one value over the pixel
    int64_t end = width;
    for (int64_t k = 0; k < s; ++k) {
      const SampleRun* p = at[k];
      while (p[1].lo <= xs) ++p;
      at[k] = p;
      if (p[1].lo < xs + s)
        alike = false;
      else
        end = std::min<int64_t>(end, p[1].lo / s);
    }
    // Sums taken sample by sample in the grid's order (sample row after
    // sample row, left to right), each lane a channel.
    Float4 acc = {0, 0, 0, 0};
    if (alike) {
      for (int64_t k = 0; k < s; ++k) {
        const Float4 v = load4(at[k]->v);
        for (int64_t j = 0; j < s; ++j) acc += v;
      }
      uint8_t px[3];
      resolveSums(acc, inv, px);
      fillPixels(out + x * 3, end - x, px);
      x = end;
      continue;
    }
    for (int64_t k = 0; k < s; ++k) {
      const SampleRun* p = at[k];
      if (p[1].lo >= xs + s) {  // this sample row is one run over the pixel
        const Float4 v = load4(p->v);
        for (int64_t j = 0; j < s; ++j) acc += v;
        continue;
      }
      for (int64_t sx = xs; sx < xs + s; ++sx) {
        while (p[1].lo <= sx) ++p;
        acc += load4(p->v);
      }
    }
    resolveSums(acc, inv, out + x * 3);
    ++x;
  }
}

}  // namespace

// Rows of this many spans or fewer sort their ends instead of marking them.
constexpr size_t kFewSpans = 12;

void RunComposer::start(int64_t sampleWidth, ColorF background, const std::vector<ColorF>& colors, bool bounded) {
  width_ = sampleWidth;
  bg_[0] = background.r;
  bg_[1] = background.g;
  bg_[2] = background.b;
  blends_.clear();
  // The factors of blend: colour × alpha plus the sample × (1 − alpha).
  for (const ColorF& c : colors)
    blends_.push_back({1.0f - c.a, c.r * c.a, c.g * c.a, c.b * c.a, bounded && c.a == 1.0f});
  marks_.assign(size_t(sampleWidth / 64 + 1), 0);
  runAt_.resize(size_t(sampleWidth) + 1);
  starts_.resize(size_t(sampleWidth) + 1);
}

void RunComposer::compose(const RasterCanvas::Span* spans, size_t n, SampleRuns& out) {
  const Float4 bg = {bg_[0], bg_[1], bg_[2], 0};
  // Every span's first column and the one past its last start a run; the
  // runs between two such columns meet the same spans.
  uint32_t* runAtColumn = runAt_.data();
  int32_t* starts = starts_.data();
  uint32_t found = 0;
  if (n <= kFewSpans) {
    // A few spans: their ends sorted by insertion, rather than a pass over
    // the whole row's marks.
    int32_t ends[2 * kFewSpans + 2];
    size_t m = 0;
    ends[m++] = 0;
    ends[m++] = int32_t(width_);
    for (size_t i = 0; i < n; ++i) {
      ends[m++] = spans[i].lo;
      ends[m++] = spans[i].hi + 1;
    }
    for (size_t i = 1; i < m; ++i) {
      const int32_t t = ends[i];
      size_t j = i;
      for (; j > 0 && ends[j - 1] > t; --j) ends[j] = ends[j - 1];
      ends[j] = t;
    }
    for (size_t i = 0; i < m; ++i)
      if (found == 0 || ends[i] != starts[found - 1]) {
        runAtColumn[ends[i]] = found;
        starts[found++] = ends[i];
      }
  } else {
    uint64_t* marks = marks_.data();
    mark(marks, 0);
    mark(marks, width_);
    for (size_t i = 0; i < n; ++i) {
      mark(marks, spans[i].lo);
      mark(marks, int64_t(spans[i].hi) + 1);
    }
    const int64_t words = (width_ >> 6) + 1;
    for (int64_t w = 0; w < words; ++w)
      for (uint64_t bits = marks[w]; bits; bits &= bits - 1) {
        const int32_t x = int32_t(w * 64 + __builtin_ctzll(bits));
        runAtColumn[x] = found;
        starts[found++] = x;
      }
    std::fill(marks, marks + words, uint64_t{0});
  }
  auto runAt = [&](int64_t x) { return size_t(runAtColumn[x]); };
  const size_t runs = found - 1;
  if (values_.size() < runs) values_.resize(runs);
  SampleRun* values = values_.data();
  for (size_t j = 0; j < runs; ++j) store4(values[j].v, bg);
  for (size_t i = 0; i < n; ++i) {
    const RasterCanvas::Span& sp = spans[i];
    const Blend& b = blends_[sp.color];
    const size_t last = runAt(int64_t(sp.hi) + 1);
    if (b.opaque) {
      // An opaque colour over finite samples: v × 1 + s × 0 is v (but for
      // the sign of a zero, which no byte shows), as the grid writes it.
      const Float4 v = {b.r, b.g, b.b, 0};
      for (size_t j = runAt(sp.lo); j < last; ++j) store4(values[j].v, v);
    } else {
      const Float4 add = {b.r, b.g, b.b, 0}, keep = {b.keep, b.keep, b.keep, b.keep};
      for (size_t j = runAt(sp.lo); j < last; ++j) store4(values[j].v, add + load4(values[j].v) * keep);
    }
  }
  if (out.size() < runs + 1) out.resize(runs + 1);
  SampleRun* o = out.data();
  size_t count = 0;
  for (size_t j = 0; j < runs; ++j) {
    const SampleRun& v = values[j];
    if (count > 0 && sameBits(v.v, o[count - 1].v)) continue;
    o[count].lo = starts[j];
    store4(o[count].v, load4(v.v));
    o[count].v[3] = 0;
    ++count;
  }
  o[count].lo = int32_t(width_);
  store4(o[count].v, Float4{0, 0, 0, 0});
  out.resize(count + 1);
}

void resolveRuns(const SampleRuns* const* rows, int64_t scale, int64_t width, float inv, uint8_t* out) {
  if (scale == 3)
    resolveRunsOf<3>(rows, scale, width, inv, out);
  else if (scale == 1)
    resolveRunsOf<1>(rows, scale, width, inv, out);
  else
    resolveRunsOf<0>(rows, scale, width, inv, out);
}

}  // namespace varno::media
