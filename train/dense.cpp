// Dense products; see dense.h for the summation orders they keep.
//
// The vector units work across outputs j, never across the summed index:
// linFwdTask reads w from panels of 16 outputs (w transposed per panel, so
// one step of i loads 16 consecutive weights), and gemmTask's rows are
// contiguous in j already. Each kernel is compiled for AVX-512, AVX2 and
// plain x86-64 and picked at run time; without fused multiply-adds every
// variant gives the same bits.
#include "train/dense.h"

#include <algorithm>
#include <cstring>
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

void linFwdTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const KernelCtx& ctx = *static_cast<const KernelCtx*>(c);
  const int64_t M = ctx.M, K = ctx.K, N = ctx.N;
  int64_t r = 4 * lo;
  const int64_t end = std::min(M, 4 * hi);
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
__attribute__((target("avx2"))) void gemmQuadTileAvx2(const float* A, const float* B, float* Y, int64_t r0,
                                                      int64_t M, int64_t K, int64_t N, int64_t j0, int64_t i0,
                                                      int64_t i1, bool transposed) {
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

bool gemmHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#else
void gemmQuadTileAvx2(const float*, const float*, float*, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                      int64_t, bool) {}
bool gemmHasAvx2() { return false; }
#endif

// Rows are taken in panels of 16 and the summed index in blocks of about
// 256 KB of B, so that a block of B stays in the cache while every row of
// the panel goes through it (B is read once per panel, not once per row).
// Within a block, groups of four rows go through gemmQuadTileAvx2 for each
// full tile of 16 columns; the last columns and the rows past the last
// group of four take addScaledRow. The blocks of i come in increasing
// order for each row, so every Y element still receives its terms in the
// order of i.
void gemmTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const KernelCtx& ctx = *static_cast<const KernelCtx*>(c);
  const int64_t M = ctx.M, K = ctx.K, N = ctx.N;
  if (N <= 0) return;
  const int64_t block = std::max<int64_t>(8, 65536 / N);
  const int64_t fullCols = gemmHasAvx2() ? N / kPanel * kPanel : 0;
  for (int64_t p0 = lo; p0 < hi; p0 += 16) {
    const int64_t p1 = std::min(hi, p0 + 16);
    for (int64_t i0 = 0; i0 < K; i0 += block) {
      const int64_t i1 = std::min(K, i0 + block);
      int64_t r = p0;
      for (; r + 4 <= p1; r += 4) {
        for (int64_t j0 = 0; j0 < fullCols; j0 += kPanel)
          gemmQuadTileAvx2(ctx.a, ctx.b, ctx.out, r, M, K, N, j0, i0, i1, ctx.flag);
        if (fullCols == N) continue;
        for (int64_t k = r; k < r + 4; ++k)
          for (int64_t i = i0; i < i1; ++i) {
            const float s = ctx.flag ? ctx.a[i * M + k] : ctx.a[k * K + i];
            if (s != 0.0f) addScaledRow(ctx.out + k * N + fullCols, ctx.b + i * N + fullCols, s, N - fullCols);
          }
      }
      for (; r < p1; ++r) {
        float* y = ctx.out + r * N;
        for (int64_t i = i0; i < i1; ++i) {
          const float s = ctx.flag ? ctx.a[i * M + r] : ctx.a[r * K + i];
          if (s != 0.0f) addScaledRow(y, ctx.b + i * N, s, N);
        }
      }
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
  std::vector<float> panels;
  if (M >= 4) {
    const int64_t np = (N + kPanel - 1) / kPanel;
    panels.assign(size_t(np * kPanel * K), 0.0f);
    for (int64_t j = 0; j < N; ++j) {
      float* p = panels.data() + (j / kPanel) * kPanel * K + (j % kPanel);
      const float* src = w + j * K;
      for (int64_t i = 0; i < K; ++i) p[i * kPanel] = src[i];
    }
  }
  KernelCtx ctx{x, panels.data(), out, w, M, K, N, accumulate};
  llm::parallelFor((M + 3) / 4, linFwdTask, &ctx, grainFor(4, K, N));
}

void gemmAcc(const float* A, const float* B, float* Y, int64_t M, int64_t K, int64_t N, bool transposed) {
  if (M <= 0) return;
  KernelCtx ctx{A, B, Y, nullptr, M, K, N, transposed};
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
