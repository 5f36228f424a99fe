// A layer's element-wise steps: see layer_steps.h.
#include "llm/model/layer_steps.h"

#include <algorithm>
#include <cmath>

#include "llm/model/attention.h"
#include "llm/model/exp_row.h"

namespace varno::llm {

void addInto(float* x, const float* y, int64_t n) {
  for (int64_t i = 0; i < n; ++i) x[i] += y[i];
}

// The gated feed-forward activation of one token: h = (h / (exp(-h) + 1))
// × u. The exps come a run at a time from the vector exp, which gives
// std::exp's bits (x - 0 is x, signed zeros and NaN included), so every
// value is the one the plain loop gives; a call per element weighed as
// much as the attention's softmax over a long prompt.
void gateRow(float* h, const float* u, int64_t n) {
  constexpr int64_t kRun = 256;
  float e[kRun];
  for (int64_t i = 0; i < n; i += kRun) {
    const int64_t m = std::min(kRun, n - i);
    for (int64_t k = 0; k < m; ++k) e[k] = -h[i + k];
    expRowShifted(e, m, 0.0f);
    for (int64_t k = 0; k < m; ++k) h[i + k] = (h[i + k] / (e[k] + 1.0f)) * u[i + k];
  }
}

// The pairs a rotation turns: half the rotated dimensions, as far as the
// model gives frequencies.
int64_t ropePairs(int64_t ropeDim, const std::vector<float>& freqs) {
  return std::min<int64_t>(ropeDim / 2, int64_t(freqs.size()));
}

// The sine and cosine of each pair's angle at position pos. They are the
// same for every layer and for the queries and the keys: a token computes
// them once, not twice per layer (sixty-four sin and cos a layer, some
// six microseconds while every worker waited).
void ropeAngles(float* sin, float* cos, int64_t pairs, int64_t pos, const std::vector<float>& freqs) {
  const auto fpos = float(pos);
  for (int64_t i = 0; i < pairs; ++i) {
    const float theta = freqs[size_t(i)] * fpos;
    sin[i] = std::sin(theta);
    cos[i] = std::cos(theta);
  }
}

void ropeRotate(float* x, int64_t nHeads, int64_t headDim, int64_t ropeDim, bool neox, const float* sin,
                const float* cos, int64_t pairs) {
  const int64_t half = ropeDim / 2;
  for (int64_t i = 0; i < pairs; ++i) {
    const float s = sin[i], co = cos[i];
    for (int64_t h = 0; h < nHeads; ++h) {
      float* hx = x + h * headDim;
      const int64_t ia = neox ? i : 2 * i, ib = neox ? i + half : 2 * i + 1;
      const float a = hx[ia], b = hx[ib];
      hx[ia] = a * co - b * s;
      hx[ib] = a * s + b * co;
    }
  }
}

double squares(const float* x, int64_t n, double from) {
  double sum = from;
  for (int64_t i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
  return sum;
}

float rmsScale(double sum, int64_t n, double eps) { return float(1.0 / std::sqrt(eps + sum / double(n))); }

void rmsnormScaled(float* out, const float* x, const float* weight, int64_t n, float scale) {
  // Element by element, so the vector loop gives each value the plain
  // loop's bits; out may be x itself, never a part of it.
#pragma GCC ivdep
  for (int64_t i = 0; i < n; ++i) out[i] = (x[i] * scale) * weight[i];
}

void rmsnormWithSum(float* out, const float* x, const float* weight, int64_t n, double eps, double sum) {
  rmsnormScaled(out, x, weight, n, rmsScale(sum, n, eps));
}

void headSteps(const HeadSteps& s, int64_t t, int64_t h0, int64_t h1, int64_t g0, int64_t g1) {
  const ModelConfig& cf = s.c->model->config;
  const LayerWeights& l = *s.l;
  const int64_t hd = cf.headDim, qDim = cf.nHeads * hd, kvDim = cf.nKvHeads * hd;
  float* qt = s.c->q.data() + t * qDim;
  float* kt = s.c->k.data() + t * kvDim;
  float* vt = s.c->v.data() + t * kvDim;
  const auto bias = [](float* x, const std::vector<float>& b, int64_t from, int64_t to) {
    to = std::min(to, int64_t(b.size()));
    if (from < to) addInto(x + from, b.data() + from, to - from);
  };
  bias(qt, l.bq, h0 * hd, h1 * hd);
  bias(kt, l.bk, g0 * hd, g1 * hd);
  bias(vt, l.bv, g0 * hd, g1 * hd);
  if (!l.qNorm.empty())
    for (int64_t h = h0; h < h1; ++h) rmsnorm(qt + h * hd, qt + h * hd, l.qNorm.data(), hd, cf.eps);
  if (!l.kNorm.empty())
    for (int64_t g = g0; g < g1; ++g) rmsnorm(kt + g * hd, kt + g * hd, l.kNorm.data(), hd, cf.eps);
  const float* st = s.angles + t * 2 * s.pairs;
  ropeRotate(qt + h0 * hd, h1 - h0, hd, cf.ropeDim, cf.neox, st, st + s.pairs, s.pairs);
  ropeRotate(kt + g0 * hd, g1 - g0, hd, cf.ropeDim, cf.neox, st, st + s.pairs, s.pairs);
  for (int64_t g = g0; g < g1; ++g)
    attnCacheStoreHead(s.c->kCache.data(), s.c->vCache.data(), cf.nKvHeads, hd, s.c->nCtx, s.layer, g, s.p0 + t,
                       kt + g * hd, vt + g * hd);
}

void rmsnorm(float* out, const float* x, const float* weight, int64_t n, double eps) {
  if (n <= 0) return;
  rmsnormWithSum(out, x, weight, n, eps, squares(x, n));
}

void rope(float* x, int64_t nHeads, int64_t headDim, int64_t ropeDim, int64_t pos, bool neox,
          const std::vector<float>& freqs) {
  const int64_t pairs = ropePairs(ropeDim, freqs);
  if (pairs < 1) return;
  std::vector<float> sines(static_cast<size_t>(pairs)), cosines(static_cast<size_t>(pairs));
  ropeAngles(sines.data(), cosines.data(), pairs, pos, freqs);
  ropeRotate(x, nHeads, headDim, ropeDim, neox, sines.data(), cosines.data(), pairs);
}

}  // namespace varno::llm
