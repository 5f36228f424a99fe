#include "media/sample_rows.h"

#include <algorithm>

namespace varno::media {

namespace {

// blend's products and sum per channel, four samples (three vectors of
// interleaved channels) at a time.
struct SpanBlend {
  float keep, r, g, b;
  Float4 p0, p1, p2, k;

  explicit SpanBlend(ColorF color)
      : keep(1.0f - color.a), r(color.r * color.a), g(color.g * color.a), b(color.b * color.a) {
    p0 = Float4{r, g, b, r};
    p1 = Float4{g, b, r, g};
    p2 = Float4{b, r, g, b};
    k = Float4{keep, keep, keep, keep};
  }

  void run(float* s, int64_t n) const {
#if defined(__x86_64__)
    if (haveAvx2()) {
      const int64_t done = runAvx2(s, n);
      s += done * 3;
      n -= done;
    }
#endif
    for (; n >= 4; n -= 4, s += 12) {
      store4(s, p0 + load4(s) * k);
      store4(s + 4, p1 + load4(s + 4) * k);
      store4(s + 8, p2 + load4(s + 8) * k);
    }
    for (; n > 0; --n, s += 3) {
      s[0] = r + s[0] * keep;
      s[1] = g + s[1] * keep;
      s[2] = b + s[2] * keep;
    }
  }

#if defined(__x86_64__)
  static bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
  }

  // Eight samples (three vectors of eight channels) at a time, the same
  // products and sums (no fused multiply-add: the target leaves FMA out);
  // returns how many samples it did.
  __attribute__((target("avx2"))) int64_t runAvx2(float* s, int64_t n) const {
    typedef float Float8 __attribute__((vector_size(32)));
    const Float8 q0 = {r, g, b, r, g, b, r, g}, q1 = {b, r, g, b, r, g, b, r}, q2 = {g, b, r, g, b, r, g, b};
    const Float8 kk = {keep, keep, keep, keep, keep, keep, keep, keep};
    const int64_t done = n & ~int64_t{7};
    for (int64_t i = 0; i < done; i += 8, s += 24) {
      Float8 v0, v1, v2;
      __builtin_memcpy(&v0, s, sizeof v0);
      __builtin_memcpy(&v1, s + 8, sizeof v1);
      __builtin_memcpy(&v2, s + 16, sizeof v2);
      v0 = q0 + v0 * kk;
      v1 = q1 + v1 * kk;
      v2 = q2 + v2 * kk;
      __builtin_memcpy(s, &v0, sizeof v0);
      __builtin_memcpy(s + 8, &v1, sizeof v1);
      __builtin_memcpy(s + 16, &v2, sizeof v2);
    }
    return done;
  }
#endif

#if defined(__x86_64__)
  // Eight samples at a time; returns how many it wrote.
  __attribute__((target("avx2"))) static int64_t fillAvx2(float* s, int64_t n, const float v[3]) {
    typedef float Float8 __attribute__((vector_size(32)));
    const float a = v[0], b = v[1], c = v[2];
    const Float8 q0 = {a, b, c, a, b, c, a, b}, q1 = {c, a, b, c, a, b, c, a}, q2 = {b, c, a, b, c, a, b, c};
    const int64_t done = n & ~int64_t{7};
    for (int64_t i = 0; i < done; i += 8, s += 24) {
      __builtin_memcpy(s, &q0, sizeof q0);
      __builtin_memcpy(s + 8, &q1, sizeof q1);
      __builtin_memcpy(s + 16, &q2, sizeof q2);
    }
    return done;
  }
#endif

  // Samples still at the background: one result for all of them.
  void runOnBackground(float* s, int64_t n, ColorF bg) const {
    const float v[3] = {r + bg.r * keep, g + bg.g * keep, b + bg.b * keep};
    fill(s, n, v);
  }

  static void fill(float* s, int64_t n, const float v[3]) {
#if defined(__x86_64__)
    if (haveAvx2()) {
      const int64_t done = fillAvx2(s, n, v);
      s += done * 3;
      n -= done;
    }
#endif
    const Float4 q0 = {v[0], v[1], v[2], v[0]}, q1 = {v[1], v[2], v[0], v[1]}, q2 = {v[2], v[0], v[1], v[2]};
    for (; n >= 4; n -= 4, s += 12) {
      store4(s, q0);
      store4(s + 4, q1);
      store4(s + 8, q2);
    }
    for (; n > 0; --n, s += 3) {
      s[0] = v[0];
      s[1] = v[1];
      s[2] = v[2];
    }
  }
};

// Pixels x0..x1 all of whose samples were drawn. S is the scale when known
// at compile time (0: use n).
template <int64_t S>
void resolveDrawn(const float* const* rows, int64_t n, int64_t x0, int64_t x1, float inv, uint8_t* out) {
  const int64_t s = S ? S : n;
  int64_t x = x0;
  // The three channels of a sample side by side in one vector, each lane
  // adding its channel's samples in the scalar loop's order. The fourth
  // lane reads the next sample's red, which lies inside the row for every
  // pixel but the last: that one goes to the scalar loop.
  // Inside a shape neighbouring pixels mostly have the same sums: their
  // bytes are then copied rather than worked out again.
  Float4 last = {0, 0, 0, 0};
  uint8_t lastBytes[3] = {0, 0, 0};
  bool haveLast = false;
  for (; x < x1; ++x) {
    Float4 acc = {0, 0, 0, 0};
    for (int64_t sy = 0; sy < s; ++sy) {
      const float* p = rows[sy] + x * s * 3;
      for (int64_t k = 0; k < s; ++k) acc += load4(p + k * 3);
    }
    uint8_t* o = out + x * 3;
    if (haveLast && __builtin_memcmp(&acc, &last, 3 * sizeof(float)) == 0) {
      o[0] = lastBytes[0];
      o[1] = lastBytes[1];
      o[2] = lastBytes[2];
      continue;
    }
    resolvePixel(acc[0], acc[1], acc[2], inv, o);
    last = acc;
    haveLast = true;
    lastBytes[0] = o[0];
    lastBytes[1] = o[1];
    lastBytes[2] = o[2];
  }
  for (; x <= x1; ++x) {
    float r = 0, g = 0, b = 0;
    for (int64_t sy = 0; sy < s; ++sy) {
      const float* p = rows[sy] + x * s * 3;
      for (int64_t k = 0; k < s; ++k) {
        r += p[k * 3];
        g += p[k * 3 + 1];
        b += p[k * 3 + 2];
      }
    }
    resolvePixel(r, g, b, inv, out + x * 3);
  }
}

}  // namespace

bool blendsStayFinite(ColorF color) {
  // v × a + s × (1 − a) lies between v and s when a is in 0..1; the bound
  // leaves room for the rounding of the products and the sum.
  constexpr float kBound = 1e30f;
  auto small = [](float x) { return x >= -kBound && x <= kBound; };  // NaN fails
  return color.a >= 0.0f && color.a <= 1.0f && small(color.r) && small(color.g) && small(color.b);
}

void paintBackgroundRow(float* row, int64_t lo, int64_t hi, ColorF background) {
  if (lo > hi) return;
  const float v[3] = {background.r, background.g, background.b};
  SpanBlend::fill(row + lo * 3, hi - lo + 1, v);
}

void blendRow(float* row, int64_t& drawnLo, int64_t& drawnHi, int64_t lo, int64_t hi, ColorF color, ColorF background,
              bool lazy, bool bounded) {
  const SpanBlend blend(color);
  if (bounded && color.a == 1.0f) {
    // An opaque colour over finite samples: v × 1 + s × 0 is v (but for
    // the sign of a zero, which no byte shows), so the span is written
    // without being read.
    const float v[3] = {blend.r, blend.g, blend.b};
    SpanBlend::fill(row + lo * 3, hi - lo + 1, v);
    if (lazy && drawnLo <= drawnHi) {
      if (hi + 1 < drawnLo) paintBackgroundRow(row, hi + 1, drawnLo - 1, background);
      if (lo > drawnHi + 1) paintBackgroundRow(row, drawnHi + 1, lo - 1, background);
    }
  } else if (!lazy) {
    blend.run(row + lo * 3, hi - lo + 1);
  } else if (drawnLo > drawnHi || hi < drawnLo || lo > drawnHi) {
    // Apart from the drawn columns: a gap between joins them as background.
    blend.runOnBackground(row + lo * 3, hi - lo + 1, background);
    if (drawnLo <= drawnHi) {
      if (hi < drawnLo) paintBackgroundRow(row, hi + 1, drawnLo - 1, background);
      if (lo > drawnHi) paintBackgroundRow(row, drawnHi + 1, lo - 1, background);
    }
  } else {
    if (lo < drawnLo) blend.runOnBackground(row + lo * 3, drawnLo - lo, background);
    const int64_t a = std::max(lo, drawnLo), b = std::min(hi, drawnHi);
    blend.run(row + a * 3, b - a + 1);
    if (hi > drawnHi) blend.runOnBackground(row + (drawnHi + 1) * 3, hi - drawnHi, background);
  }
  drawnLo = std::min(drawnLo, lo);
  drawnHi = std::max(drawnHi, hi);
}

RowResolver::RowResolver(int64_t scale, ColorF background)
    : scale_(scale), inv_(1.0f / float(scale * scale)), bg_{background.r, background.g, background.b} {
  // scale × scale background samples, summed in the same order as a pixel.
  float sum[3] = {0, 0, 0};
  for (int64_t n = 0; n < scale * scale; ++n)
    for (int ch = 0; ch < 3; ++ch) sum[ch] += bg_[ch];
  resolvePixel(sum[0], sum[1], sum[2], inv_, plain_);
}

void RowResolver::resolveEdge(const float* const* rows, const int64_t* drawnLo, const int64_t* drawnHi, int64_t x,
                              uint8_t* out) const {
  const int64_t s = scale_;
  float sum[3] = {0, 0, 0};
  for (int64_t k = 0; k < s; ++k)
    for (int64_t sx = x * s; sx < x * s + s; ++sx) {
      const bool drawn = sx >= drawnLo[k] && sx <= drawnHi[k];
      for (int ch = 0; ch < 3; ++ch) sum[ch] += drawn ? rows[k][sx * 3 + ch] : bg_[ch];
    }
  resolvePixel(sum[0], sum[1], sum[2], inv_, out);
}

void RowResolver::resolve(const float* const* rows, const int64_t* drawnLo, const int64_t* drawnHi, int64_t width,
                          uint8_t* out) const {
  const int64_t s = scale_;
  // The pixels some drawing reached, x0..x1, and those all of whose
  // samples were drawn, i0..i1.
  int64_t x0 = width, x1 = -1, i0 = 0, i1 = width - 1;
  for (int64_t k = 0; k < s; ++k) {
    const int64_t lo = drawnLo[k], hi = drawnHi[k];
    if (lo > hi) {
      i0 = width;
      continue;
    }
    x0 = std::min(x0, lo / s);
    x1 = std::max(x1, hi / s);
    i0 = std::max(i0, (lo + s - 1) / s);
    i1 = std::min(i1, (hi + 1) / s - 1);
  }
  for (int64_t x = 0; x < width; ++x) {
    if (x >= x0 && x <= x1) {
      x = x1;
      continue;
    }
    out[x * 3] = plain_[0];
    out[x * 3 + 1] = plain_[1];
    out[x * 3 + 2] = plain_[2];
  }
  if (x0 > x1) return;
  if (i0 > i1) {
    for (int64_t x = x0; x <= x1; ++x) resolveEdge(rows, drawnLo, drawnHi, x, out + x * 3);
    return;
  }
  for (int64_t x = x0; x < i0; ++x) resolveEdge(rows, drawnLo, drawnHi, x, out + x * 3);
  if (s == 3)
    resolveDrawn<3>(rows, s, i0, i1, inv_, out);
  else if (s == 1)
    resolveDrawn<1>(rows, s, i0, i1, inv_, out);
  else
    resolveDrawn<0>(rows, s, i0, i1, inv_, out);
  for (int64_t x = i1 + 1; x <= x1; ++x) resolveEdge(rows, drawnLo, drawnHi, x, out + x * 3);
}

}  // namespace varno::media
