// Building blocks; see blocks.h.
#include "train/nn/blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "llm/parallel/clones.h"
#include "llm/parallel/dot.h"
#include "llm/parallel/pool.h"

namespace varno::train {

namespace nnblocks {

// Computes the decoder's building blocks forward and records how to run them backward. Each
// differentiable operation checks its sizes, fills a new output tensor and, when needGrad holds
// for its inputs, hangs a closure on the output that adds into the parents' gradients. Tensors may
// have been emptied by the time that closure runs, so it checks lengths again before touching a
// gradient. Values from the forward pass that it needs, such as norm factors, attention
// probabilities or copies of ids and positions, are kept alive by shared pointers. Attention alone
// runs on the worker pool, where both passes share one context of raw pointers.
[[noreturn]] void indexFault(const std::string& what) { throw RuntimeFault(FaultKind::index, what); }

// a*b*c*d, or -1 when a factor is negative or the product leaves 64 bits.
int64_t product(std::initializer_list<int64_t> factors) {
  // Zero is a valid result, distinct from -1: causalAttention reports the first as an index fault
  // and the second as an overflow.
  int64_t p = 1;
  for (int64_t f : factors) {
    if (f < 0 || __builtin_mul_overflow(p, f, &p)) return -1;
  }
  return p;
}

// Borrowed pointers and sizes for one pass. The forward pass writes out and probs and leaves the
// gradient pointers null; the backward pass reads probs and leaves out null. It lives on the
// caller's stack, so the tasks must be finished with it before that frame ends.
struct AttCtx {
  const float* q;
  const float* k;
  const float* v;
  float* out;  // forward
  float* probs;
  float* dq;  // backward
  float* dk;
  float* dv;
  const float* dout;
  int64_t batch, seqLen, nHeads, nKvHeads, headDim;
  float scale;
};

}  // namespace nnblocks

using nnblocks::indexFault;

TensorRef embedding(const TensorRef& table, const std::vector<int64_t>& ids) {
  requireTensor(table, "embedding");
  const int64_t dim = cols(*table), nRows = rows(*table);
  // The shape can outlive the data, so the row count alone does not prove that the rows can be
  // read.
  if (int64_t(table->data.size()) < nRows * dim) emptiedInputFault();
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] < 0 || ids[i] >= nRows)
      indexFault("embedding : l'identifiant " + std::to_string(ids[i]) + " (position " + std::to_string(i) +
                 ") est hors des " + std::to_string(nRows) + " lignes de la table");
  const int64_t n = int64_t(ids.size());
  TensorRef out = newTensor({n, dim});
  for (int64_t i = 0; i < n; ++i) {
    const float* src = table->data.data() + ids[size_t(i)] * dim;
    std::copy(src, src + dim, out->data.data() + i * dim);
  }
  if (needGrad({table})) {
    // The closure runs after this call has returned, when the caller's vector may be gone or
    // changed, hence a copy.
    auto idCopy = std::make_shared<const std::vector<int64_t>>(ids);
    node(*out, {table}, [idCopy, dim](Tensor& o) {
      Tensor& t = *o.parents[0];
      const int64_t n = int64_t(idCopy->size());
      if (int64_t(o.grad.size()) < n * dim) emptiedInputFault();
      // All the ids are checked before the first addition, so a fault cannot leave the gradient
      // half updated.
      for (int64_t id : *idCopy)
        if ((id + 1) * dim > int64_t(t.data.size())) emptiedInputFault();
      ensureGrad(t);
      // Adding makes repeated ids work: for ids {5, 5} both output rows' gradients land in row 5
      // of the table, and rows that no id names receive nothing.
      for (int64_t i = 0; i < n; ++i) {
        float* dst = t.grad.data() + (*idCopy)[size_t(i)] * dim;
        const float* g = o.grad.data() + i * dim;
        for (int64_t j = 0; j < dim; ++j) dst[j] += g[j];
      }
    });
  }
  return out;
}

TensorRef rmsnorm(const TensorRef& x, const TensorRef& w, double eps) {
  requireTensor(x, "rmsnorm");
  requireTensor(w, "rmsnorm");
  const int64_t n = cols(*x), R = rows(*x);
  if (int64_t(x->data.size()) < R * n) emptiedInputFault();
  // A longer weight is accepted, and its first n values are used.
  if (int64_t(w->data.size()) < n)
    indexFault("rmsnorm : le poids a " + std::to_string(w->data.size()) + " valeurs pour " + std::to_string(n) +
               " colonnes");
  TensorRef out = newTensor(x->shape);
  auto factors = std::make_shared<Floats>(size_t(R));
  const float* xd = x->data.data();
  const float* wd = w->data.data();
  for (int64_t r = 0; r < R; ++r) {
    const float* row = xd + r * n;
    double total = 0.0;
    for (int64_t j = 0; j < n; ++j) total += double(row[j]) * double(row[j]);
    // For the row {3, 4} and a negligible eps, the mean square is 12.5 and f about 0.283, giving
    // {0.849, 1.131} before the weight. A positive eps keeps a row of zeros from dividing by zero.
    const float f = float(1.0 / std::sqrt(total / double(n) + eps));
    (*factors)[size_t(r)] = f;
    float* o = out->data.data() + r * n;
    for (int64_t j = 0; j < n; ++j) o[j] = (row[j] * f) * wd[j];
  }
  if (needGrad({x, w})) {
    node(*out, {x, w}, [factors, R, n](Tensor& o) {
      Tensor& xt = *o.parents[0];
      Tensor& wt = *o.parents[1];
      if (int64_t(xt.data.size()) < R * n || int64_t(wt.data.size()) < n || int64_t(o.grad.size()) < R * n)
        emptiedInputFault();
      const bool gx = xt.requiresGrad, gw = wt.requiresGrad;
      if (gw) ensureGrad(wt);
      if (gx) ensureGrad(xt);
      for (int64_t r = 0; r < R; ++r) {
        const float rho = (*factors)[size_t(r)];
        const float* xr = xt.data.data() + r * n;
        const float* g = o.grad.data() + r * n;
        const float* wd = wt.data.data();
        // S gathers w * g * x over the whole row first, because each x[j] also moves the factor
        // shared by all the columns.
        float S = 0.0f;
        for (int64_t j = 0; j < n; ++j) {
          S += wd[j] * g[j] * xr[j];
          if (gw) wt.grad[size_t(j)] += g[j] * xr[j] * rho;
        }
        if (gx && n > 0) {
          // The factor's derivative by x[j] is -rho^3 * x[j] / n, and e is that times S without
          // x[j]. For the row {3, 4}, w = 1 and g = {1, 0}: S = 3, rho = 0.283, e = -0.034, so dx
          // gains about {0.181, -0.136}.
          const float e = (-rho) * (S * rho * rho) / float(n);
          float* dx = xt.grad.data() + r * n;
          for (int64_t j = 0; j < n; ++j) dx[j] += g[j] * wd[j] * rho + xr[j] * e;
        }
      }
    });
  }
  return out;
}

void ropeApply(std::vector<float>& buf, int64_t offset, int64_t nHeads, int64_t headDim, int64_t pos, bool neox,
               float sign, const std::vector<float>& invFreq) {
  const int64_t P = int64_t(invFreq.size());
  // With no head or no frequency there is nothing to turn, and the call returns before offset is
  // looked at.
  if (nHeads <= 0 || P == 0) return;
  // The highest element any pair touches, checked once before anything turns.
  const int64_t lastPair = 2 * P - 1;  // (P - 1, 2P - 1) or (2P - 2, 2P - 1)
  // The start of the last head. With 4 heads of 64 and P = 32, last is 192 and lastPair 63, so 256
  // elements must follow offset; 255 are a fault.
  const int64_t last = nnblocks::product({nHeads - 1, headDim});
  if (offset < 0 || headDim < 0 || last < 0 || offset > int64_t(buf.size()) ||
      int64_t(buf.size()) - offset <= last + lastPair)
    indexFault("ropeApply : une paire tourne hors du tampon");
  // Every head turns by the same angles: each sine and cosine is taken
  // once for the row and serves all heads (in a table on the stack up to
  // headDim 128). The heads still turn one after the other, pair by pair.
  const float fpos = float(pos);
  constexpr int64_t kStackPairs = 64;
  float stackCos[kStackPairs], stackSin[kStackPairs];
  std::vector<float> heapTable;
  float* cosT = stackCos;
  float* sinT = stackSin;
  if (P > kStackPairs) {
    heapTable.resize(size_t(2 * P));
    cosT = heapTable.data();
    sinT = heapTable.data() + P;
  }
  // sign goes on the sine alone, since cos(-t) = cos(t): with -1 the same loop below applies the
  // inverse rotation.
  for (int64_t j = 0; j < P; ++j) {
    const float theta = invFreq[size_t(j)] * fpos;
    float sn, cs;
    sincosf(theta, &sn, &cs);
    cosT[j] = cs;
    sinT[j] = sn * sign;
  }
  for (int64_t h = 0; h < nHeads; ++h) {
    float* base = buf.data() + offset + h * headDim;
    for (int64_t j = 0; j < P; ++j) {
      const float cs = cosT[j], s = sinT[j];
      // For P = 4 and j = 1, neox turns elements 1 and 5 of the head, the other layout elements 2
      // and 3. Elements from 2P on are left as they are.
      float* a = neox ? base + j : base + 2 * j;
      float* b = neox ? base + j + P : base + 2 * j + 1;
      // Both values are read before either is written, as each result needs both old ones.
      const float av = *a, bv = *b;
      *a = av * cs - bv * s;
      *b = av * s + cs * bv;
    }
  }
}

TensorRef rope(const TensorRef& x, int64_t nHeads, int64_t headDim, const std::vector<int64_t>& positions, bool neox,
               const std::vector<float>& invFreq) {
  requireTensor(x, "rope");
  const int64_t C = cols(*x), R = rows(*x);
  if (int64_t(x->data.size()) < R * C) emptiedInputFault();
  if (int64_t(positions.size()) < R)
    indexFault("rope : " + std::to_string(positions.size()) + " positions pour " + std::to_string(R) + " lignes");
  // The rows are turned in place in this copy, which leaves x untouched.
  TensorRef out = fromSeq(x->data, x->shape);
  for (int64_t r = 0; r < R; ++r)
    ropeApply(out->data, r * C, nHeads, headDim, positions[size_t(r)], neox, 1.0f, invFreq);
  if (needGrad({x})) {
    auto pos = std::make_shared<const std::vector<int64_t>>(positions);
    auto freq = std::make_shared<const std::vector<float>>(invFreq);
    node(*out, {x}, [pos, freq, C, R, nHeads, headDim, neox](Tensor& o) {
      Tensor& xt = *o.parents[0];
      if (int64_t(xt.data.size()) < R * C || int64_t(o.grad.size()) < R * C) emptiedInputFault();
      // A rotation's transpose is its inverse, so the gradient of x is the output's gradient
      // turned back. That is done on a copy, because o.grad must keep its own value.
      std::vector<float> G = o.grad;
      for (int64_t r = 0; r < R; ++r) ropeApply(G, r * C, nHeads, headDim, (*pos)[size_t(r)], neox, -1.0f, *freq);
      ensureGrad(xt);
      for (size_t j = 0; j < size_t(R * C); ++j) xt.grad[j] += G[j];
    });
  }
  return out;
}

// Both tasks are compiled for AVX-512, AVX2 and plain x86-64: their row
// updates are element by element, a product rounded then a sum, so every
// variant gives the same bits.
VARNO_KERNEL_CLONES
void attFwdTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const nnblocks::AttCtx& x = *static_cast<const nnblocks::AttCtx*>(c);
  const int64_t T = x.seqLen, H = x.nHeads, hd = x.headDim;
  // Consecutive query heads share a key/value head: with 8 heads and 2 key/value heads, group is 4
  // and query head 5 reads head 1.
  const int64_t group = H / x.nKvHeads;
  const int64_t qCols = H * hd, kvCols = x.nKvHeads * hd;
  for (int64_t a = lo; a < hi; ++a) {
    // Unpacks a = (b * H + h) * T + i. With H = 4 and T = 10, item 57 is sequence 1, head 1,
    // position 7.
    const int64_t b = a / (H * T), h = (a / T) % H, i = a % T;
    const int64_t kvh = h / group;
    const float* Q = x.q + (b * T + i) * qCols + h * hd;
    float* p = x.probs + ((b * H + h) * T + i) * T;
    // The row's maximum is subtracted before expf, so the largest exponent is 0: finite scores
    // cannot overflow, and Z is at least 1.
    float m = -std::numeric_limits<float>::infinity();
    for (int64_t j = 0; j <= i; ++j) {
      const float* K = x.k + (b * T + j) * kvCols + kvh * hd;
      p[j] = llm::dotF32(Q, K, hd) * x.scale;
      if (p[j] > m) m = p[j];
    }
    float Z = 0.0f;
    for (int64_t j = 0; j <= i; ++j) {
      p[j] = expf(p[j] - m);
      Z += p[j];
    }
    for (int64_t j = 0; j <= i; ++j) p[j] = p[j] / Z;
    // Positions after i are masked out by an exact zero, without entering the softmax.
    for (int64_t j = i + 1; j < T; ++j) p[j] = 0.0f;
    float* __restrict O = x.out + (b * T + i) * qCols + h * hd;
    // The loop below accumulates value rows into O, so it has to start from zero. Position 0 sees
    // itself alone, with p = 1, and its output is its own value row.
    for (int64_t l = 0; l < hd; ++l) O[l] = 0.0f;
    for (int64_t j = 0; j <= i; ++j) {
      const float* __restrict V = x.v + (b * T + j) * kvCols + kvh * hd;
      const float pj = p[j];
      for (int64_t l = 0; l < hd; ++l) O[l] += V[l] * pj;
    }
  }
}

VARNO_KERNEL_CLONES
void attBwdTask(void* c, int64_t lo, int64_t hi, int64_t) {
  const nnblocks::AttCtx& x = *static_cast<const nnblocks::AttCtx*>(c);
  const int64_t T = x.seqLen, H = x.nHeads, hd = x.headDim, KV = x.nKvHeads;
  const int64_t group = H / KV;
  const int64_t qCols = H * hd, kvCols = KV * hd;
  // Scratch for one row of probability gradients, allocated once per chunk; entries 0 to i are
  // rewritten for each position before they are read.
  std::vector<float> dP(static_cast<size_t>(T));
  for (int64_t a = lo; a < hi; ++a) {
    const int64_t b = a / KV, kvh = a % KV;
    // One item takes the whole group of query heads, because they all add into the same dK and dV
    // rows. Splitting by query head would let two workers update the same floats.
    for (int64_t h = kvh * group; h < (kvh + 1) * group; ++h) {
      for (int64_t i = 0; i < T; ++i) {
        const float* p = x.probs + ((b * H + h) * T + i) * T;
        const float* __restrict dO = x.dout + (b * T + i) * qCols + h * hd;
        const float* __restrict Q = x.q + (b * T + i) * qCols + h * hd;
        float* __restrict dQ = x.dq + (b * T + i) * qCols + h * hd;
        // S is the mean of dP weighted by p. The softmax gradient needs it complete, hence two
        // loops over j; the gradient of v does not and is added in the first.
        float S = 0.0f;
        for (int64_t j = 0; j <= i; ++j) {
          const float* V = x.v + (b * T + j) * kvCols + kvh * hd;
          dP[size_t(j)] = llm::dotF32(dO, V, hd);
          S += dP[size_t(j)] * p[j];
          float* __restrict dV = x.dv + (b * T + j) * kvCols + kvh * hd;
          const float pj = p[j];
          for (int64_t l = 0; l < hd; ++l) dV[l] += dO[l] * pj;
        }
        for (int64_t j = 0; j <= i; ++j) {
          // Gradient of the unscaled score. For p = {0.25, 0.75} and dP = {1, 0}, S is 0.25 and dS
          // is {0.1875, -0.1875} times scale: the row sums to zero.
          const float dS = (dP[size_t(j)] - S) * p[j] * x.scale;
          if (dS == 0.0f) continue;  // a NaN is not skipped
          const float* __restrict K = x.k + (b * T + j) * kvCols + kvh * hd;
          float* __restrict dK = x.dk + (b * T + j) * kvCols + kvh * hd;
          for (int64_t l = 0; l < hd; ++l) dQ[l] += K[l] * dS;
          for (int64_t l = 0; l < hd; ++l) dK[l] += Q[l] * dS;
        }
      }
    }
  }
}

TensorRef causalAttention(const TensorRef& q, const TensorRef& k, const TensorRef& v, int64_t batch, int64_t seqLen,
                          int64_t nHeads, int64_t nKvHeads, int64_t headDim) {
  requireTensor(q, "causalAttention");
  requireTensor(k, "causalAttention");
  requireTensor(v, "causalAttention");
  // The tasks read at computed offsets: every size is checked here, before
  // any task runs, so a bad call is a fault rather than a stray read.
  if (nKvHeads < 1 || nHeads < 1 || nHeads % nKvHeads != 0)
    throw RuntimeFault(FaultKind::range, "causalAttention : " + std::to_string(nHeads) + " têtes pour " +
                                             std::to_string(nKvHeads) + " têtes clé/valeur");
  const int64_t qLen = nnblocks::product({batch, seqLen, nHeads, headDim});
  const int64_t kvLen = nnblocks::product({batch, seqLen, nKvHeads, headDim});
  // This buffer grows with the square of seqLen: 2 sequences, 8 heads and 512 positions take
  // 4194304 floats, or 16 MiB, held as long as the closure lives.
  const int64_t pLen = nnblocks::product({batch, nHeads, seqLen, seqLen});
  if (qLen < 0 || kvLen < 0 || pLen < 0)
    throw RuntimeFault(FaultKind::overflow, "causalAttention : tailles hors limites");
  if (qLen == 0 || kvLen == 0 || pLen == 0) indexFault("causalAttention : aucun élément");
  // The lengths must match exactly; unlike in rmsnorm, a longer buffer is a fault too.
  if (int64_t(q->data.size()) != qLen || int64_t(k->data.size()) != kvLen || int64_t(v->data.size()) != kvLen)
    indexFault("causalAttention : q, k ou v n'a pas la taille des têtes (" + std::to_string(q->data.size()) + ", " +
               std::to_string(k->data.size()) + ", " + std::to_string(v->data.size()) + " pour " +
               std::to_string(qLen) + ", " + std::to_string(kvLen) + ")");
  TensorRef out = newTensor({batch * seqLen, nHeads * headDim});
  auto probs = std::make_shared<Floats>(size_t(pLen), 0.0f);
  const float scale = 1.0f / std::sqrt(float(headDim));
  // Filled by position, so this list and the one in the backward closure must follow the order of
  // AttCtx's fields.
  nnblocks::AttCtx ctx{q->data.data(), k->data.data(), v->data.data(), out->data.data(), probs->data(),
                       nullptr,        nullptr,        nullptr,        nullptr,          batch,
                       seqLen,         nHeads,         nKvHeads,       headDim,          scale};
  llm::parallelFor(batch * nHeads * seqLen, attFwdTask, &ctx, 1);
  if (needGrad({q, k, v})) {
    node(*out, {q, k, v}, [probs, batch, seqLen, nHeads, nKvHeads, headDim, qLen, kvLen](Tensor& o) {
      Tensor& qt = *o.parents[0];
      Tensor& kt = *o.parents[1];
      Tensor& vt = *o.parents[2];
      if (int64_t(qt.data.size()) != qLen || int64_t(kt.data.size()) != kvLen || int64_t(vt.data.size()) != kvLen)
        emptiedInputFault();
      if (int64_t(o.grad.size()) != qLen) indexFault("causalAttention : gradient de sortie vide");
      // All three gradients are allocated, even for an input that asks for none, because
      // attBwdTask writes dq, dk and dv without testing them.
      ensureGrad(qt);
      ensureGrad(kt);
      ensureGrad(vt);
      const float scale = 1.0f / std::sqrt(float(headDim));
      nnblocks::AttCtx back{qt.data.data(), kt.data.data(), vt.data.data(), nullptr,       probs->data(),
                            qt.grad.data(), kt.grad.data(), vt.grad.data(), o.grad.data(), batch,
                            seqLen,         nHeads,         nKvHeads,       headDim,       scale};
      llm::parallelFor(batch * nKvHeads, attBwdTask, &back, 1);
    });
  }
  return out;
}

}  // namespace varno::train
