// Dense products; see dense.h for the summation orders they keep.
//
// The vector units work across outputs j, never across the summed index:
// linFwdTask reads w from panels of 16 outputs (w transposed per panel, so
// one step of i loads 16 consecutive weights), and gemmTask's rows are
// contiguous in j already. On machines with AVX-512 both take tiles of
// eight rows by 32 outputs (sixteen accumulators, each load of w or B
// serving eight rows); elsewhere four rows by 16, or the plain loops.
// Every variant is picked at run time and, without fused multiply-adds
// and with each element's terms in one fixed order, gives the same bits.
#include "train/dense.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "llm/parallel/clones.h"
#include "llm/parallel/dot.h"
#include "llm/parallel/pool.h"
#include "train/tensor_text.h"

namespace varno::train {

namespace {

constexpr int64_t kPanel = 16;

struct KernelCtx {
  const float* a;  // x (linear) or A (gemm)
  const float* b;  // w panels (linear) or B (gemm)
  float* out;
  const float* w;  // w as given, for the rows that go through dotF32
  int64_t M, K, N;
  bool flag;  // accumulate (linear) or transposed (gemm)
  // gemm on the wide tiles: per row of Y, not 0 when one of its
  // coefficients a(r, i) is zero (null otherwise).
  const int32_t* zeroRows = nullptr;
};

// Rows r .. r + 3 against one panel of 16 outputs starting at j0 (nj of
// them real, the rest padding).
VARNO_KERNEL_CLONES
void quadPanel(const float* __restrict x, const float* __restrict panel, float* __restrict out, int64_t K, int64_t N,
               int64_t j0, int64_t nj, bool accumulate) {
  float acc[4][kPanel];
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < kPanel; ++j) acc[k][j] = 0.0f;
  const float* x0 = x;
  const float* x1 = x + K;
  const float* x2 = x + 2 * K;
  const float* x3 = x + 3 * K;
  for (int64_t i = 0; i < K; ++i) {
    const float* t = panel + i * kPanel;
    const float a0 = x0[i], a1 = x1[i], a2 = x2[i], a3 = x3[i];
    for (int j = 0; j < kPanel; ++j) {
      acc[0][j] += a0 * t[j];
      acc[1][j] += a1 * t[j];
      acc[2][j] += a2 * t[j];
      acc[3][j] += a3 * t[j];
    }
  }
  for (int k = 0; k < 4; ++k) {
    float* o = out + k * N + j0;
    if (accumulate)
      for (int64_t j = 0; j < nj; ++j) o[j] += acc[k][j];
    else
      for (int64_t j = 0; j < nj; ++j) o[j] = acc[k][j];
  }
}

#if defined(__x86_64__)
// Rows r .. r + 7 against the two panels of outputs j0 .. j0 + 31 (the
// second starting 16·K after the first; padding columns are computed and
// not stored): sixteen accumulators, each load of the panels serving eight
// rows. Every output is summed as in quadPanel, strictly in the order of i.
__attribute__((target("avx512f"))) void octPanelAvx512(const float* x, const float* panel, float* out, int64_t K,
                                                       int64_t N, int64_t j0, int64_t nj, bool accumulate) {
  __m512 acc[8][2];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) acc[k][0] = acc[k][1] = _mm512_setzero_ps();
  const float* p1 = panel + kPanel * K;
  for (int64_t i = 0; i < K; ++i) {
    const __m512 t0 = _mm512_loadu_ps(panel + i * kPanel), t1 = _mm512_loadu_ps(p1 + i * kPanel);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const __m512 a = _mm512_set1_ps(x[k * K + i]);
      acc[k][0] = _mm512_add_ps(acc[k][0], _mm512_mul_ps(a, t0));
      acc[k][1] = _mm512_add_ps(acc[k][1], _mm512_mul_ps(a, t1));
    }
  }
  const __mmask16 m0 = nj >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << nj) - 1);
  const __mmask16 m1 = nj >= 32 ? __mmask16(0xFFFF) : nj <= 16 ? __mmask16(0) : __mmask16((1u << (nj - 16)) - 1);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    float* o = out + k * N + j0;
    if (accumulate) {
      acc[k][0] = _mm512_add_ps(_mm512_maskz_loadu_ps(m0, o), acc[k][0]);
      acc[k][1] = _mm512_add_ps(_mm512_maskz_loadu_ps(m1, o + 16), acc[k][1]);
    }
    _mm512_mask_storeu_ps(o, m0, acc[k][0]);
    _mm512_mask_storeu_ps(o + 16, m1, acc[k][1]);
  }
}

bool linHasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") != 0;
  return has;
}
#else
void octPanelAvx512(const float*, const float*, float*, int64_t, int64_t, int64_t, int64_t, bool) {}
bool linHasAvx512() { return false; }
#endif

// Items are groups of four rows. Where the machine has AVX-512, two groups
// at a time take octPanelAvx512 over pairs of panels; a last single panel
// and a last single group take quadPanel.
void linFwdTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const KernelCtx& ctx = *static_cast<const KernelCtx*>(c);
  const int64_t M = ctx.M, K = ctx.K, N = ctx.N;
  int64_t r = 4 * lo;
  const int64_t end = std::min(M, 4 * hi);
  const int64_t pairedCols = linHasAvx512() ? N / 32 * 32 : 0;
  if (pairedCols > 0)
    for (; r + 8 <= end; r += 8) {
      for (int64_t j0 = 0; j0 < pairedCols; j0 += 32)
        octPanelAvx512(ctx.a + r * K, ctx.b + j0 * K, ctx.out + r * N, K, N, j0, 32, ctx.flag);
      for (int64_t j0 = pairedCols; j0 < N; j0 += kPanel)
        for (int64_t q = r; q < r + 8; q += 4)
          quadPanel(ctx.a + q * K, ctx.b + j0 * K, ctx.out + q * N, K, N, j0, std::min(kPanel, N - j0), ctx.flag);
    }
  for (; r + 4 <= end; r += 4)
    for (int64_t j0 = 0; j0 < N; j0 += kPanel)
      quadPanel(ctx.a + r * K, ctx.b + j0 * K, ctx.out + r * N, K, N, j0, std::min(kPanel, N - j0), ctx.flag);
  for (; r < end; ++r)
    for (int64_t j = 0; j < N; ++j) {
      const float v = llm::dotF32(ctx.a + r * K, ctx.w + j * K, K);
      float& o = ctx.out[r * N + j];
      o = ctx.flag ? o + v : v;
    }
}

VARNO_KERNEL_CLONES
void addScaledRow(float* __restrict y, const float* __restrict b, float s, int64_t n) {
  for (int64_t j = 0; j < n; ++j) y[j] = b[j] * s + y[j];
}

// Rows r0 .. r0 + 3 of Y, columns j0 .. j0 + 15, over i0 <= i < i1: the
// tile stays in registers while B's rows stream past, and each load of B
// serves four rows. Every element still receives its terms in the order
// of i, each the product rounded and then the sum (the operations of
// addScaledRow, so machines without AVX2, which take addScaledRow for
// every row, get the same bits), with zero coefficients skipped.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void gemmQuadTileAvx2(const float* A, const float* B, float* Y, int64_t r0, int64_t M,
                                                      int64_t K, int64_t N, int64_t j0, int64_t i0, int64_t i1,
                                                      bool transposed) {
  __m256 acc[4][2];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    acc[k][0] = _mm256_loadu_ps(Y + (r0 + k) * N + j0);
    acc[k][1] = _mm256_loadu_ps(Y + (r0 + k) * N + j0 + 8);
  }
  for (int64_t i = i0; i < i1; ++i) {
    const __m256 t0 = _mm256_loadu_ps(B + i * N + j0), t1 = _mm256_loadu_ps(B + i * N + j0 + 8);
    float s[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) s[k] = transposed ? A[i * M + r0 + k] : A[(r0 + k) * K + i];
    const bool dense = s[0] != 0.0f && s[1] != 0.0f && s[2] != 0.0f && s[3] != 0.0f;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      if (!dense && s[k] == 0.0f) continue;
      const __m256 sv = _mm256_set1_ps(s[k]);
      acc[k][0] = _mm256_add_ps(_mm256_mul_ps(t0, sv), acc[k][0]);
      acc[k][1] = _mm256_add_ps(_mm256_mul_ps(t1, sv), acc[k][1]);
    }
  }
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    _mm256_storeu_ps(Y + (r0 + k) * N + j0, acc[k][0]);
    _mm256_storeu_ps(Y + (r0 + k) * N + j0 + 8, acc[k][1]);
  }
}

// Rows r0 .. r0 + 7, columns j0 .. j0 + 31: sixteen accumulators, each
// load of B serving eight rows. The same operations in the same order as
// gemmQuadTileAvx2. Dense says that no coefficient a(r, i) of the tile's
// rows is zero over i0 <= i < i1 (NaN is not zero), so none is tested.
template <bool Transposed, bool Dense>
__attribute__((target("avx512f"))) void gemmOctTileAvx512(const float* A, const float* B, float* Y, int64_t r0,
                                                          int64_t M, int64_t K, int64_t N, int64_t j0, int64_t i0,
                                                          int64_t i1) {
  __m512 acc[8][2];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    acc[k][0] = _mm512_loadu_ps(Y + (r0 + k) * N + j0);
    acc[k][1] = _mm512_loadu_ps(Y + (r0 + k) * N + j0 + 16);
  }
  for (int64_t i = i0; i < i1; ++i) {
    const __m512 t0 = _mm512_loadu_ps(B + i * N + j0), t1 = _mm512_loadu_ps(B + i * N + j0 + 16);
    // Transposed, the eight coefficients of a step lie side by side: one
    // comparison tells whether any of them is zero.
    bool denseStep = Dense;
    if (!Dense && Transposed)
      denseStep = _mm512_cmp_ps_mask(_mm512_maskz_loadu_ps(0xFF, A + i * M + r0), _mm512_setzero_ps(), _CMP_EQ_OQ) == 0;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const float s = Transposed ? A[i * M + r0 + k] : A[(r0 + k) * K + i];
      if (!denseStep && s == 0.0f) continue;
      const __m512 sv = _mm512_set1_ps(s);
      acc[k][0] = _mm512_add_ps(_mm512_mul_ps(t0, sv), acc[k][0]);
      acc[k][1] = _mm512_add_ps(_mm512_mul_ps(t1, sv), acc[k][1]);
    }
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    _mm512_storeu_ps(Y + (r0 + k) * N + j0, acc[k][0]);
    _mm512_storeu_ps(Y + (r0 + k) * N + j0 + 16, acc[k][1]);
  }
}

bool gemmHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
bool gemmHasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") != 0;
  return has;
}
#else
void gemmQuadTileAvx2(const float*, const float*, float*, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                      bool) {}
template <bool Transposed, bool Dense>
void gemmOctTileAvx512(const float*, const float*, float*, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                       int64_t) {}
bool gemmHasAvx2() { return false; }
bool gemmHasAvx512() { return false; }
#endif

// Rows r0 .. r1 - 1, columns c0 .. N - 1, over i0 <= i < i1: tiles of
// four rows by sixteen columns where AVX2 allows, addScaledRow for the
// rest.
void gemmRowsFrom(const KernelCtx& ctx, int64_t r0, int64_t r1, int64_t c0, int64_t i0, int64_t i1) {
  const int64_t M = ctx.M, K = ctx.K, N = ctx.N;
  const int64_t fullCols = gemmHasAvx2() ? c0 + (N - c0) / kPanel * kPanel : c0;
  int64_t r = r0;
  for (; r + 4 <= r1; r += 4) {
    for (int64_t j0 = c0; j0 < fullCols; j0 += kPanel)
      gemmQuadTileAvx2(ctx.a, ctx.b, ctx.out, r, M, K, N, j0, i0, i1, ctx.flag);
    if (fullCols == N) continue;
    for (int64_t k = r; k < r + 4; ++k)
      for (int64_t i = i0; i < i1; ++i) {
        const float s = ctx.flag ? ctx.a[i * M + k] : ctx.a[k * K + i];
        if (s != 0.0f) addScaledRow(ctx.out + k * N + fullCols, ctx.b + i * N + fullCols, s, N - fullCols);
      }
  }
  for (; r < r1; ++r) {
    float* y = ctx.out + r * N;
    for (int64_t i = i0; i < i1; ++i) {
      const float s = ctx.flag ? ctx.a[i * M + r] : ctx.a[r * K + i];
      if (s != 0.0f) addScaledRow(y + c0, ctx.b + i * N + c0, s, N - c0);
    }
  }
}

// Eight rows from r0, all columns, over i0 <= i < i1: tiles of 32 columns,
// then the columns left over as gemmRowsFrom takes them.
void gemmOctRows(const KernelCtx& ctx, int64_t r0, int64_t i0, int64_t i1) {
  const int64_t M = ctx.M, K = ctx.K, N = ctx.N;
  const int64_t wide = N / 32 * 32;
  bool dense = true;
  for (int64_t k = r0; k < r0 + 8; ++k) dense = dense && ctx.zeroRows[k] == 0;
  for (int64_t j0 = 0; j0 < wide; j0 += 32) {
    if (ctx.flag) {
      if (dense)
        gemmOctTileAvx512<true, true>(ctx.a, ctx.b, ctx.out, r0, M, K, N, j0, i0, i1);
      else
        gemmOctTileAvx512<true, false>(ctx.a, ctx.b, ctx.out, r0, M, K, N, j0, i0, i1);
    } else {
      if (dense)
        gemmOctTileAvx512<false, true>(ctx.a, ctx.b, ctx.out, r0, M, K, N, j0, i0, i1);
      else
        gemmOctTileAvx512<false, false>(ctx.a, ctx.b, ctx.out, r0, M, K, N, j0, i0, i1);
    }
  }
  if (wide < N) gemmRowsFrom(ctx, r0, r0 + 8, wide, i0, i1);
}

// Rows are taken in panels of 16 and the summed index in blocks of about
// 256 KB of B, so that a block of B stays in the cache while every row of
// the panel goes through it (B is read once per panel, not once per row).
// Within a block, groups of eight rows go through gemmOctTileAvx512 where
// the machine has AVX-512, groups of four through gemmQuadTileAvx2, and
// what is left over through addScaledRow. The blocks of i come in
// increasing order for each row, so every Y element still receives its
// terms in the order of i.
void gemmTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const KernelCtx& ctx = *static_cast<const KernelCtx*>(c);
  const int64_t K = ctx.K, N = ctx.N;
  if (N <= 0) return;
  const int64_t block = std::max<int64_t>(8, 65536 / N);
  const bool oct = ctx.zeroRows != nullptr;
  for (int64_t p0 = lo; p0 < hi; p0 += 16) {
    const int64_t p1 = std::min(hi, p0 + 16);
    for (int64_t i0 = 0; i0 < K; i0 += block) {
      const int64_t i1 = std::min(K, i0 + block);
      int64_t r = p0;
      if (oct)
        for (; r + 8 <= p1; r += 8) gemmOctRows(ctx, r, i0, i1);
      gemmRowsFrom(ctx, r, p1, 0, i0, i1);
    }
  }
}

// Rows per chunk so that a chunk holds at least about 32k products: waking
// the pool's workers costs microseconds (far more on a loaded machine),
// so a small product runs whole on the caller. The split never changes a
// result, only who computes which rows.
int64_t grainFor(int64_t rowsPerItem, int64_t K, int64_t N) {
  const int64_t work = std::max<int64_t>(1, rowsPerItem * std::max<int64_t>(K, 1) * std::max<int64_t>(N, 1));
  return std::max<int64_t>(1, (int64_t(1) << 15) / work);
}

[[noreturn]] void emptyBuffer(const char* op) {
  throw RuntimeFault(FaultKind::index, std::string(op) + " : tampon de valeurs vide");
}

// The index fault of an operation whose buffer is shorter than the
// product needs (emptied by a backward pass, or an empty shape).
void need(const Floats& v, int64_t n, const char* op) {
  if (v.empty() || int64_t(v.size()) < n) emptyBuffer(op);
}

}  // namespace

void linearRaw(const float* x, const float* w, float* out, int64_t M, int64_t K, int64_t N, bool accumulate) {
  if (M <= 0 || N <= 0) return;
  // Panels only for the full groups of four rows: 16 outputs per panel,
  // K steps of 16 weights each, the last panel padded with zeros.
  // Built a panel at a time, step of i by step of i, so that the writes
  // run straight through memory while the reads follow 16 rows of w.
  std::unique_ptr<float[]> panels;
  if (M >= 4) {
    const int64_t np = (N + kPanel - 1) / kPanel;
    panels.reset(new float[size_t(np * kPanel * K)]);
    for (int64_t j0 = 0; j0 < N; j0 += kPanel) {
      const int64_t nj = std::min(kPanel, N - j0);
      float* p = panels.get() + j0 * K;
      for (int64_t i = 0; i < K; ++i) {
        float* step = p + i * kPanel;
        for (int64_t j = 0; j < nj; ++j) step[j] = w[(j0 + j) * K + i];
        for (int64_t j = nj; j < kPanel; ++j) step[j] = 0.0f;
      }
    }
  }
  KernelCtx ctx{x, panels.get(), out, w, M, K, N, accumulate};
  llm::parallelFor((M + 3) / 4, linFwdTask, &ctx, grainFor(4, K, N));
}

void gemmAcc(const float* A, const float* B, float* Y, int64_t M, int64_t K, int64_t N, bool transposed) {
  if (M <= 0) return;
  KernelCtx ctx{A, B, Y, nullptr, M, K, N, transposed};
  // The wide tiles leave out the test of each coefficient for a group of
  // eight rows none of which has a zero one: one pass over A, along its
  // memory (so that it vectorises), finds those rows.
  std::vector<int32_t> zeroRows;
  if (gemmHasAvx512() && N >= 32 && M >= 8) {
    zeroRows.assign(size_t(M), 0);
    int32_t* z = zeroRows.data();
    if (transposed)
      for (int64_t i = 0; i < K; ++i) {
        const float* a = A + i * M;
        for (int64_t r = 0; r < M; ++r) z[r] |= int32_t(a[r] == 0.0f);
      }
    else
      for (int64_t r = 0; r < M; ++r) {
        const float* a = A + r * K;
        int32_t any = 0;
        for (int64_t i = 0; i < K; ++i) any |= int32_t(a[i] == 0.0f);
        z[r] = any;
      }
    ctx.zeroRows = zeroRows.data();
  }
  llm::parallelFor(M, gemmTask, &ctx, grainFor(1, K, N));
}

TensorRef linear(const TensorRef& x, const TensorRef& w, const TensorRef& bias) {
  requireTensor(x, "linear");
  requireTensor(w, "linear");
  const int64_t K = cols(*x), M = rows(*x);
  if (w->shape.empty()) throw RuntimeFault(FaultKind::index, "linear : le poids n'a aucune dimension");
  const int64_t N = w->shape[0];
  if (cols(*w) != K)
    throw RuntimeFault(FaultKind::assertion, "autograd(242, 3) `w.cols == K` linear : dimensions incompatibles " +
                                                 formatShape(x->shape) + " · " + formatShape(w->shape) + "ᵀ");
  Shape shape = x->shape;
  shape.back() = N;
  TensorRef out = newTensor(shape);
  need(x->data, M * K, "linear");
  need(w->data, N * K, "linear");
  need(out->data, M * N, "linear");
  linearRaw(x->data.data(), w->data.data(), out->data.data(), M, K, N, false);
  if (bias) {
    const Floats& bd = bias->data;
    float* o = out->data.data();
    for (int64_t r = 0; r < M; ++r)
      for (int64_t j = 0; j < N; ++j) {
        if (j >= int64_t(bd.size()))
          throw RuntimeFault(FaultKind::index, "linear : biais de " + std::to_string(bd.size()) + " valeurs pour " +
                                                   std::to_string(N) + " sorties");
        o[r * N + j] += bd[size_t(j)];
      }
  }
  if (needGrad({x, w, bias})) {
    std::vector<TensorRef> parents{x, w};
    if (bias) parents.push_back(bias);
    node(*out, std::move(parents), [M, N, K](Tensor& o) {
      const TensorRef& xt = o.parents[0];
      const TensorRef& wt = o.parents[1];
      const float* g = o.grad.data();
      need(o.grad, M * N, "linear (rétropropagation)");
      if (xt->requiresGrad) {
        need(wt->data, N * K, "linear (rétropropagation)");
        ensureGrad(*xt);
        need(xt->grad, M * K, "linear (rétropropagation)");
        gemmAcc(g, wt->data.data(), xt->grad.data(), M, N, K, false);
      }
      if (wt->requiresGrad) {
        need(xt->data, M * K, "linear (rétropropagation)");
        ensureGrad(*wt);
        need(wt->grad, N * K, "linear (rétropropagation)");
        gemmAcc(g, xt->data.data(), wt->grad.data(), N, M, K, true);
      }
      if (o.parents.size() > 2 && o.parents[2]->requiresGrad) {
        Tensor& b = *o.parents[2];
        ensureGrad(b);
        need(b.grad, N, "linear (rétropropagation)");
        float* bg = b.grad.data();
        for (int64_t r = 0; r < M; ++r)
          for (int64_t j = 0; j < N; ++j) bg[j] += g[r * N + j];
      }
    });
  }
  return out;
}

TensorRef matmul(const TensorRef& a, const TensorRef& b) {
  requireTensor(a, "matmul");
  requireTensor(b, "matmul");
  const int64_t M = rows(*a), K = cols(*a), N = cols(*b);
  if (rows(*b) != K) throw RuntimeFault(FaultKind::assertion, "autograd(269, 3) `b.rows == K` ");
  TensorRef out = newTensor({M, N});
  need(a->data, M * K, "matmul");
  need(b->data, K * N, "matmul");
  need(out->data, M * N, "matmul");
  gemmAcc(a->data.data(), b->data.data(), out->data.data(), M, K, N, false);
  if (needGrad({a, b})) {
    node(*out, {a, b}, [M, N, K](Tensor& o) {
      const TensorRef& at = o.parents[0];
      const TensorRef& bt = o.parents[1];
      need(o.grad, M * N, "matmul (rétropropagation)");
      const float* g = o.grad.data();
      if (at->requiresGrad) {
        need(bt->data, K * N, "matmul (rétropropagation)");
        ensureGrad(*at);
        need(at->grad, M * K, "matmul (rétropropagation)");
        linearRaw(g, bt->data.data(), at->grad.data(), M, N, K, true);
      }
      if (bt->requiresGrad) {
        need(at->data, M * K, "matmul (rétropropagation)");
        ensureGrad(*bt);
        need(bt->grad, K * N, "matmul (rétropropagation)");
        gemmAcc(at->data.data(), g, bt->grad.data(), K, M, N, true);
      }
    });
  }
  return out;
}

}  // namespace varno::train
