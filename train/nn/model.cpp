// The trainable transformer; see model.h.
#include "train/nn/model.h"

#include <cmath>
#include <string>

#include "llm/model/forward.h"
#include "llm/parallel/pool.h"
#include "train/activations.h"
#include "train/dense.h"
#include "train/elementwise.h"
#include "train/losses.h"
#include "train/nn/blocks.h"

namespace varno::train {

namespace nnmodel {

// One row per pool worker (row 0: the calling thread), each as wide as the
// widest frozen row seen; shared by the process, never shrunk.
std::vector<std::vector<float>> qScratch;

// The arguments shared by every worker of one frozen backward: gy holds n rows of q.rows output
// gradients, gx n rows of q.cols input gradients that are added to. Each task writes only the gx
// rows of its own range, so no lock is needed.
struct QBackCtx {
  const QMat* q;
  const float* gy;
  float* gx;
  int64_t n;
};

// For y = x W^T the input gradient is gy W, accumulated here for rows lo to hi - 1. The weight row
// j is the outer loop so that a quantised row is decoded once per range, not once for each t.
void qBackTask(void* c, int64_t lo, int64_t hi, int64_t worker) {
  const QBackCtx& x = *static_cast<const QBackCtx*>(c);
  const QMat& q = *x.q;
  const int64_t nr = q.rows, nc = q.cols;
  float* s = qScratch[size_t(worker)].data();
  for (int64_t j = 0; j < nr; ++j) {
    // Looks for the first row with a gradient in column j before decoding: when the whole range is
    // zero, weight row j adds nothing and the decode is saved.
    int64_t first = lo;
    while (first < hi && x.gy[first * nr + j] == 0.0f) ++first;  // a NaN stops the search
    if (first == hi) continue;
    llm::dequantRow(q.type, q.data + j * q.rowBytes, s, nc);
    for (int64_t t = first; t < hi; ++t) {
      const float g = x.gy[t * nr + j];
      if (g == 0.0f) continue;
      float* __restrict dst = x.gx + t * nc;
      for (int64_t i = 0; i < nc; ++i) dst[i] += s[i] * g;
    }
  }
}

std::string blockPrefix(int64_t i) { return "blk." + std::to_string(i) + "."; }

}  // namespace nnmodel

// Worked case for hidden <= 0: dim 512 gives 4096 / 3 = 1365, then (1365 + 31) / 32 = 43, so
// hidden is 1376.
ModelConfig newModelConfig(int64_t vocab, int64_t dim, int64_t nLayers, int64_t heads, int64_t kvHeads, int64_t hidden,
                           double ropeBase, int64_t context, bool tied, const std::string& name) {
  ModelConfig c;
  c.arch = "llama";
  c.name = name;
  c.dim = dim;
  c.nLayers = nLayers;
  c.vocab = vocab;
  c.context = context;
  c.ropeBase = ropeBase;
  c.tied = tied;
  c.nHeads = heads;
  c.nKvHeads = kvHeads > 0 ? kvHeads : heads;
  // Must come before the division below, since an integer division by zero is undefined. It also
  // keeps nKvHeads from being 0 in the later modulo, as kvHeads <= 0 falls back to heads.
  if (heads == 0) throw RuntimeFault(FaultKind::division, "division par zéro : dim div heads");
  c.headDim = dim / heads;
  c.ropeDim = c.headDim;
  c.eps = 1e-5;
  c.neox = false;
  if (hidden > 0) {
    c.hidden = hidden;
  } else {
    int64_t eight = 0;
    if (__builtin_mul_overflow(dim, int64_t(8), &eight))
      throw RuntimeFault(FaultKind::overflow, "dépassement de capacité : dim * 8");
    const int64_t h = eight / 3;
    c.hidden = ((h + 31) / 32) * 32;
  }
  // headDim was truncated above, so without this test heads * headDim could be smaller than dim:
  // dim 10 with 4 heads would give 2 * 4 = 8.
  if (dim % heads != 0)
    throw RuntimeFault(FaultKind::assertion, "nn(152, 3) `dim mod heads == 0` dim doit être divisible par heads");
  if (c.nHeads % c.nKvHeads != 0)
    throw RuntimeFault(FaultKind::assertion,
                       "nn(153, 3) `result.nHeads mod result.nKvHeads == 0` heads doit être multiple de kvHeads");
  return c;
}

// One value per pair of rotated dimensions, computed in double and then rounded to float. With
// ropeBase 10000 and ropeDim 8 the result is 1, 0.1, 0.01, 0.001.
std::vector<float> computeInvFreq(const ModelConfig& c) {
  std::vector<float> out;
  if (c.ropeDim < 2) return out;
  for (int64_t i = 0; i < c.ropeDim / 2; ++i)
    out.push_back(float(std::pow(c.ropeBase, (-2.0 * double(i)) / double(c.ropeDim))));
  return out;
}

// The weight is stored as [outFeatures, inFeatures] because forward multiplies by its transpose.
// rng advances with each layer made, so the order of calls decides which values a layer gets.
LinearRef newLinear(const std::string& name, int64_t inFeatures, int64_t outFeatures, RandomState& rng, double std) {
  auto l = std::make_shared<Linear>();
  l->name = name;
  l->inFeatures = inFeatures;
  l->outFeatures = outFeatures;
  l->weight = param({outFeatures, inFeatures}, rng, std, name);
  return l;
}

// A null weight selects the frozen qweight, whose product passes gradients to x but not to itself.
// Only loraA is tested before both adapters are used, which relies on the two being set together.
TensorRef forward(const Linear& l, const TensorRef& x) {
  TensorRef y = l.weight ? linear(x, l.weight, nullptr) : qlinear(x, l.qweight);
  if (l.loraA) {
    // Going through the rank first keeps the intermediate result at rank columns, and avoids
    // building the full outFeatures by inFeatures product B A.
    TensorRef t = linear(x, l.loraA, nullptr);
    TensorRef u = linear(t, l.loraB, nullptr);
    y = y + scale(u, l.loraScale);
  }
  return y;
}

// All weights come from one generator in a fixed order: embedding, untied output, then each
// block's seven projections. Reordering these lines changes the model that a given seed produces.
TransformerRef newTransformer(const ModelConfig& config, const llm::TokenizerRef& tokenizer, int64_t seed) {
  auto m = std::make_shared<Transformer>();
  m->config = config;
  m->tok = tokenizer;
  m->mode = TrainMode::tmFull;
  m->rng = RandomState::seeded(seed);
  RandomState init = RandomState::seeded(seed);
  const ModelConfig& c = m->config;
  m->tokEmbd = param({c.vocab, c.dim}, init, 0.02, "token_embd.weight");
  m->outputNorm = full({c.dim}, 1.0f, true, "output_norm.weight");
  if (!c.tied) m->output = newLinear("output.weight", c.dim, c.vocab, init, 0.02);
  // Each block adds two outputs to the residual stream, 2 * nLayers in all, so the projections
  // that write to it start smaller by the square root of that count. With 12 layers, 0.02 /
  // sqrt(24) is about 0.0041.
  const double deep = 0.02 / std::sqrt(2.0 * double(c.nLayers));
  // Keys and values may be narrower than queries: dim 512, 8 heads and 2 kvHeads give headDim 64,
  // qw 512 and kvw 128.
  const int64_t qw = c.nHeads * c.headDim, kvw = c.nKvHeads * c.headDim;
  for (int64_t i = 0; i < c.nLayers; ++i) {
    const std::string p = nnmodel::blockPrefix(i);
    TransformerBlock b;
    b.attnNorm = full({c.dim}, 1.0f, true, p + "attn_norm.weight");
    b.ffnNorm = full({c.dim}, 1.0f, true, p + "ffn_norm.weight");
    b.wq = newLinear(p + "attn_q.weight", c.dim, qw, init, 0.02);
    b.wk = newLinear(p + "attn_k.weight", c.dim, kvw, init, 0.02);
    b.wv = newLinear(p + "attn_v.weight", c.dim, kvw, init, 0.02);
    b.wo = newLinear(p + "attn_output.weight", qw, c.dim, init, deep);
    b.wGate = newLinear(p + "ffn_gate.weight", c.dim, c.hidden, init, 0.02);
    b.wUp = newLinear(p + "ffn_up.weight", c.dim, c.hidden, init, 0.02);
    b.wDown = newLinear(p + "ffn_down.weight", c.hidden, c.dim, init, deep);
    m->blocks.push_back(std::move(b));
  }
  m->invFreq = computeInvFreq(c);
  return m;
}

void addT(std::vector<TensorRef>& list, const TensorRef& t) {
  if (t && t->requiresGrad) list.push_back(t);
}

// A tied model has no output layer, hence the null test. A frozen layer has a null weight, which
// addT drops, but still contributes its adapters.
void addL(std::vector<TensorRef>& list, const LinearRef& l) {
  if (!l) return;
  addT(list, l->weight);
  addT(list, l->loraA);
  addT(list, l->loraB);
}

// Optimiser moments are saved by position in this list. Swapping two entries of equal length would
// pass the length check of loadState and attach moments to the wrong tensor.
std::vector<TensorRef> parameters(const Transformer& m) {
  std::vector<TensorRef> out;
  addT(out, m.tokEmbd);
  for (const TransformerBlock& b : m.blocks) {
    addT(out, b.attnNorm);
    for (const LinearRef* l : {&b.wq, &b.wk, &b.wv, &b.wo, &b.wGate, &b.wUp, &b.wDown}) addL(out, *l);
    for (const TensorRef* t : {&b.ffnNorm, &b.bq, &b.bk, &b.bv, &b.qNorm, &b.kNorm}) addT(out, *t);
  }
  addT(out, m.outputNorm);
  addL(out, m.output);
  return out;
}

TensorRef qembedding(const QMat& q, const std::vector<int64_t>& ids, int64_t n) {
  if (n < 0 || n > int64_t(ids.size()))
    throw RuntimeFault(FaultKind::index, "qembedding : " + std::to_string(ids.size()) + " identifiants pour " +
                                             std::to_string(n) + " lignes");
  // All ids are checked before the output is allocated, because each one becomes a byte offset
  // into the quantised data.
  for (int64_t i = 0; i < n; ++i)
    if (ids[size_t(i)] < 0 || ids[size_t(i)] >= q.rows)
      throw RuntimeFault(FaultKind::index, "qembedding : l'identifiant " + std::to_string(ids[size_t(i)]) +
                                               " est hors des " + std::to_string(q.rows) + " lignes de " + q.name);
  TensorRef out = newTensor({n, q.cols});
  for (int64_t i = 0; i < n; ++i)
    llm::dequantRow(q.type, q.data + ids[size_t(i)] * q.rowBytes, out->data.data() + i * q.cols, q.cols);
  return out;
}

TensorRef qlinear(const TensorRef& x, const QMat& q) {
  requireTensor(x, "qlinear");
  const int64_t n = rows(*x);
  if (cols(*x) != q.cols)
    throw RuntimeFault(FaultKind::index, "qlinear : " + std::to_string(cols(*x)) + " colonnes pour les " +
                                             std::to_string(q.cols) + " de " + q.name);
  // Compares the stored values with what the shape promises, before the product reads n * q.cols
  // floats through a raw pointer.
  if (int64_t(x->data.size()) < n * q.cols) emptiedInputFault();
  Shape shape = x->shape;
  shape.back() = q.rows;
  TensorRef y = newTensor(shape);
  llm::matmul(q, x->data.data(), y->data.data(), n);
  if (needsGrad({x})) {
    // The closure copies the view q, not the weight bytes it points to, so the base model must
    // outlive the recorded graph.
    makeNode(*y, {x}, [q, n](Tensor& o) {
      Tensor& xt = *o.parents[0];
      // Tested again because backward runs later, and the input's data or the output's gradient
      // may have been emptied since.
      if (int64_t(xt.data.size()) < n * q.cols || int64_t(o.grad.size()) < n * q.rows) emptiedInputFault();
      ensureGrad(xt);
      const int64_t threads = llm::numThreads();
      auto& rowsOf = nnmodel::qScratch;
      // Scratch rows are grown here, before the tasks start: workers hold raw pointers into them,
      // and a resize during the run would invalidate those.
      if (int64_t(rowsOf.size()) < threads) rowsOf.resize(size_t(threads));
      for (auto& r : rowsOf)
        if (int64_t(r.size()) < q.cols) r.resize(size_t(q.cols));
      nnmodel::QBackCtx ctx{&q, o.grad.data(), xt.grad.data(), n};
      // Long ranges matter because qBackTask decodes the weight rows again for each range. 100
      // rows on 8 threads give a grain of 12; 10 rows give 1.
      const int64_t grain = n / threads >= 2 ? n / threads : 1;
      llm::parallelFor(n, nnmodel::qBackTask, &ctx, grain);
    });
  }
  return y;
}

// Splits every row into its heads so that each is normalised alone with the same headDim weights:
// 2 rows of 8 heads of 64 become 16 rows of 64, then 2 rows of 512 again.
TensorRef headNorm(const TensorRef& x, const TensorRef& w, int64_t heads, int64_t headDim, double eps) {
  const int64_t r = rows(*x);
  TensorRef flat = reshape(x, {r * heads, headDim});
  return reshape(rmsnorm(flat, w, eps), {r, heads * headDim});
}

TensorRef hiddenStates(const Transformer& m, const std::vector<int64_t>& ids, int64_t B, int64_t T) {
  int64_t BT = 0;
  if (__builtin_mul_overflow(B, T, &BT) || int64_t(ids.size()) != BT)
    throw RuntimeFault(FaultKind::assertion, "nn(277, 3) `ids.len == B * T` ");
  const ModelConfig& c = m.config;
  TensorRef x = m.tokEmbd ? embedding(m.tokEmbd, ids) : qembedding(m.qTokEmbd, ids, BT);
  std::vector<int64_t> pos(static_cast<size_t>(BT));
  // Positions restart with each sequence of the batch: B = 2 and T = 3 give 0 1 2 0 1 2.
  for (int64_t i = 0; i < BT; ++i) pos[size_t(i)] = T > 0 ? i % T : 0;
  for (const TransformerBlock& b : m.blocks) {
    TensorRef h = rmsnorm(x, b.attnNorm, c.eps);
    TensorRef q = forward(*b.wq, h), k = forward(*b.wk, h), v = forward(*b.wv, h);
    // Dropping these references as soon as they are used lets the memory go early when no recorded
    // node holds the tensors; this matters most with recording off.
    h.reset();
    if (b.bq) q = q + b.bq;
    if (b.bk) k = k + b.bk;
    if (b.bv) v = v + b.bv;
    if (b.qNorm) q = headNorm(q, b.qNorm, c.nHeads, c.headDim, c.eps);
    if (b.kNorm) k = headNorm(k, b.kNorm, c.nKvHeads, c.headDim, c.eps);
    q = rope(q, c.nHeads, c.headDim, pos, c.neox, m.invFreq);
    k = rope(k, c.nKvHeads, c.headDim, pos, c.neox, m.invFreq);
    TensorRef a = causalAttention(q, k, v, B, T, c.nHeads, c.nKvHeads, c.headDim);
    q.reset();
    k.reset();
    v.reset();
    // Attention reads the normalised copy h, but its result is added to the unnormalised x; the
    // feed-forward step below follows the same pattern.
    x = x + forward(*b.wo, a);
    a.reset();
    TensorRef h2 = rmsnorm(x, b.ffnNorm, c.eps);
    TensorRef gate = silu(forward(*b.wGate, h2));
    TensorRef up = forward(*b.wUp, h2);
    h2.reset();
    x = x + forward(*b.wDown, gate * up);
  }
  return rmsnorm(x, m.outputNorm, c.eps);
}

TensorRef forward(const Transformer& m, const std::vector<int64_t>& ids, int64_t B, int64_t T) {
  TensorRef h = hiddenStates(m, ids, B, T);
  // A tied model reuses the [vocab, dim] embedding as the output weight, which has the layout
  // linear expects.
  return m.output ? forward(*m.output, h) : linear(h, m.tokEmbd, nullptr);
}

TensorRef loss(const Transformer& m, const std::vector<int64_t>& ids, const std::vector<int64_t>& targets, int64_t B,
               int64_t T) {
  return crossEntropy(forward(m, ids, B, T), targets);
}

int64_t parameterCount(const Transformer& m, bool trainableOnly) {
  // The frozen base weights are absent from parameters(), so the total is taken from the base
  // file's tensor table; adapters are not added to it.
  if (!trainableOnly && m.baseModel && m.baseModel->gguf) {
    int64_t total = 0;
    for (const auto& [name, info] : m.baseModel->gguf->tensors) total += llm::numElements(info);
    return total;
  }
  int64_t total = 0;
  for (const TensorRef& t : parameters(m)) total += numel(*t);
  return total;
}

std::string modeText(TrainMode mode) {
  switch (mode) {
    case TrainMode::tmFull: return "complet";
    case TrainMode::tmLora: return "lora";
  }
  return "";
}

}  // namespace varno::train
