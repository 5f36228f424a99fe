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

// Rows are taken in panels of 16 and the summed index in blocks of about
// 256 KB of B, so that a block of B stays in the cache while every row of
// the panel goes through it (B is read once per panel, not once per row).
// The blocks of i come in increasing order for each row, so every Y
// element still receives its terms in the order of i.
void gemmTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const KernelCtx& ctx = *static_cast<const KernelCtx*>(c);
  const int64_t M = ctx.M, K = ctx.K, N = ctx.N;
  if (N <= 0) return;
  const int64_t block = std::max<int64_t>(8, 65536 / N);
  for (int64_t p0 = lo; p0 < hi; p0 += 16) {
    const int64_t p1 = std::min(hi, p0 + 16);
    for (int64_t i0 = 0; i0 < K; i0 += block) {
      const int64_t i1 = std::min(K, i0 + block);
      for (int64_t r = p0; r < p1; ++r) {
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
