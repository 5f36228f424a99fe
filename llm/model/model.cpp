// loadModel and its readers. The shape checks sit between reading the
// tensors and building the rotary table: every length the forward pass
// will trust is compared here, once, with the hyper-parameters.
#include "llm/model/model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/text.h"
#include "llm/model/forward.h"
#include "llm/parallel/pool.h"
#include "llm/quant/kernels.h"

namespace varno::llm {

namespace {

std::string modelNum(int64_t v) { return std::to_string(v); }

// a × b, or a ModelError when it does not fit (or a factor is negative).
int64_t modelMul(int64_t a, int64_t b, const std::string& what) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r))
    throw ModelError("dimensions du modèle trop grandes (" + what + ")");
  return r;
}

void checkMat(const QMat& m, int64_t rows, int64_t cols) {
  if (m.rows != rows || m.cols != cols)
    throw ModelError("forme inattendue pour " + m.name + " : " + modelNum(rows) + " × " + modelNum(cols) +
                     " attendu, " + modelNum(m.rows) + " × " + modelNum(m.cols) + " trouvé");
}

// An optional vector is checked only when present.
void checkVec(const std::vector<float>& v, const std::string& name, int64_t len, bool optional) {
  if (optional && v.empty()) return;
  if (int64_t(v.size()) != len)
    throw ModelError("forme inattendue pour " + name + " : " + modelNum(len) + " valeurs attendues, " +
                     modelNum(int64_t(v.size())) + " trouvées");
}

constexpr int64_t kNewestGgufVersion = 3;

const char* const kArchMessage = " (pris en charge : llama, mistral, qwen2, qwen3)";

// A granite file whose scaling keys would be ignored gives wrong logits
// without a word; only a granite file without them runs as llama.
bool graniteHasScales(const GgufFile& g) {
  for (const char* k :
       {"granite.embedding_scale", "granite.residual_scale", "granite.attention.scale", "granite.logit_scale"})
    if (has(g, k)) return true;
  return false;
}

// A number shown in a refusal: NaN and the infinities by name.
std::string modelFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+inf" : "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The float hyper-parameters: a NaN or negative epsilon makes every norm
// NaN, and a base that is not a finite positive number every rotation.
void checkFloatConfig(const ModelConfig& c) {
  if (!std::isfinite(c.eps) || c.eps < 0)
    throw ModelError("epsilon de normalisation invalide : " + modelFloat(c.eps) + " (" + displayableText(c.arch) +
                     ".attention.layer_norm_rms_epsilon, un nombre fini positif ou nul est attendu)");
  if (c.ropeDim >= 2 && (!std::isfinite(c.ropeBase) || c.ropeBase <= 0))
    throw ModelError("base de rotation invalide : " + modelFloat(c.ropeBase) + " (" + displayableText(c.arch) +
                     ".rope.freq_base, un nombre fini positif est attendu)");
}

// Every weight the forward pass reads, matrices and vectors, is finite:
// one NaN would turn every answer into blanks. The matrices are scanned
// on the worker pool in slices (for the quantised types only the block
// scales, which is what makes a block NaN), the vectors as they are
// decoded anyway.
void checkFiniteWeights(const InferenceModel& m) {
  const auto vecOk = [](const std::vector<float>& v) {
    for (float x : v)
      if (!std::isfinite(x)) return false;
    return true;
  };
  const auto vecCheck = [&](const std::vector<float>& v, const std::string& name) {
    if (!vecOk(v)) throw ModelError("poids non finis (NaN ou infini) dans " + name);
  };
  vecCheck(m.outputNorm, "output_norm.weight");
  for (size_t i = 0; i < m.layers.size(); ++i) {
    const LayerWeights& l = m.layers[i];
    const std::string p = "blk." + std::to_string(i) + ".";
    vecCheck(l.attnNorm, p + "attn_norm.weight");
    vecCheck(l.ffnNorm, p + "ffn_norm.weight");
    vecCheck(l.bq, p + "attn_q.bias");
    vecCheck(l.bk, p + "attn_k.bias");
    vecCheck(l.bv, p + "attn_v.bias");
    vecCheck(l.qNorm, p + "attn_q_norm.weight");
    vecCheck(l.kNorm, p + "attn_k_norm.weight");
  }

  struct Slice {
    const QMat* w;
    const uint8_t* data;
    int64_t bytes;
  };
  std::vector<Slice> slices;
  std::vector<const QMat*> mats{&m.tokEmbd};
  if (!m.config.tied) mats.push_back(&m.output);
  for (const LayerWeights& l : m.layers)
    for (const QMat* w : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) mats.push_back(w);
  for (const QMat* w : mats) {
    // Slices of whole rows, about 1 MiB each, so the pool shares the work.
    const int64_t rowsPer = std::max<int64_t>(1, (int64_t(1) << 20) / std::max<int64_t>(1, w->rowBytes));
    for (int64_t r = 0; r < w->rows; r += rowsPer)
      slices.push_back({w, w->data + r * w->rowBytes, std::min(rowsPer, w->rows - r) * w->rowBytes});
  }
  struct Job {
    const std::vector<Slice>& slices;
    std::atomic<int64_t> firstBad;
  } job{slices, int64_t(slices.size())};
  parallelFor(
      int64_t(slices.size()),
      [](void* ctx, int64_t lo, int64_t hi, int64_t) {
        auto& j = *static_cast<Job*>(ctx);
        for (int64_t i = lo; i < hi; ++i) {
          const Slice& s = j.slices[size_t(i)];
          if (finiteBlocks(s.w->type, s.data, s.bytes)) continue;
          int64_t seen = j.firstBad.load();
          while (i < seen && !j.firstBad.compare_exchange_weak(seen, i)) {
          }
        }
      },
      &job, 1);
  const int64_t bad = job.firstBad.load();
  if (bad < int64_t(slices.size()))
    throw ModelError("poids non finis (NaN ou infini) dans " + slices[size_t(bad)].w->name);
}

void checkConfig(const ModelConfig& c) {
  if (c.nHeads < 1 || c.nKvHeads < 1 || c.nHeads % c.nKvHeads != 0)
    throw ModelError("nombre de têtes invalide : " + modelNum(c.nHeads) + " têtes de requête, " + modelNum(c.nKvHeads) +
                     " têtes clé/valeur (" + displayableText(c.arch) + ".attention.head_count, " +
                     displayableText(c.arch) + ".attention.head_count_kv)");
  if (c.dim < 1)
    throw ModelError("largeur invalide : " + modelNum(c.dim) + " (" + displayableText(c.arch) + ".embedding_length)");
  if (c.headDim < 1)
    throw ModelError("largeur de tête invalide : " + modelNum(c.headDim) + " (" + displayableText(c.arch) +
                     ".attention.key_length)");
  if (c.ropeDim < 0 || c.ropeDim % 2 != 0 || c.ropeDim > c.headDim)
    throw ModelError("dimension de rotation invalide : " + modelNum(c.ropeDim) + " pour des têtes de " +
                     modelNum(c.headDim) + " (" + displayableText(c.arch) + ".rope.dimension_count)");
  if (c.context < 1)
    throw ModelError("longueur de contexte invalide : " + modelNum(c.context) + " (" + displayableText(c.arch) +
                     ".context_length)");
  if (c.nLayers > 0 && c.hidden < 1)
    throw ModelError("largeur de la couche dense invalide : " + modelNum(c.hidden) + " (" + displayableText(c.arch) +
                     ".feed_forward_length)");
}

// Every matrix and vector against the hyper-parameters, and every buffer
// size the forward pass derives, in checked arithmetic.
void checkShapes(const InferenceModel& m) {
  const ModelConfig& c = m.config;
  const int64_t qDim = modelMul(c.nHeads, c.headDim, "têtes × largeur de tête");
  const int64_t kvDim = modelMul(c.nKvHeads, c.headDim, "têtes clé/valeur × largeur de tête");
  modelMul(c.vocab, c.dim, "vocabulaire × largeur");
  if (c.nLayers > 0) modelMul(modelMul(c.nLayers, kvDim, "couches × largeur clé/valeur"), 2, "cache");
  checkMat(m.tokEmbd, c.vocab, c.dim);
  checkMat(m.output, c.vocab, c.dim);
  checkVec(m.outputNorm, "output_norm.weight", c.dim, false);
  for (size_t i = 0; i < m.layers.size(); ++i) {
    const LayerWeights& l = m.layers[i];
    const std::string p = "blk." + std::to_string(i) + ".";
    checkVec(l.attnNorm, p + "attn_norm.weight", c.dim, false);
    checkVec(l.ffnNorm, p + "ffn_norm.weight", c.dim, false);
    checkMat(l.wq, qDim, c.dim);
    checkMat(l.wk, kvDim, c.dim);
    checkMat(l.wv, kvDim, c.dim);
    checkMat(l.wo, c.dim, qDim);
    checkMat(l.wGate, c.hidden, c.dim);
    checkMat(l.wUp, c.hidden, c.dim);
    checkMat(l.wDown, c.dim, c.hidden);
    checkVec(l.bq, p + "attn_q.bias", qDim, true);
    checkVec(l.bk, p + "attn_k.bias", kvDim, true);
    checkVec(l.bv, p + "attn_v.bias", kvDim, true);
    checkVec(l.qNorm, p + "attn_q_norm.weight", c.headDim, true);
    checkVec(l.kNorm, p + "attn_k_norm.weight", c.headDim, true);
  }
}

// The matrices generation streams whose rows the processor's kernels read
// faster eight by eight: Q4_0, Q4_K and Q6_K wherever the AVX2 code runs (one
// stream instead of eight or sixteen also beat the sixteen-row AVX-512
// kernels; the tile kernels of batches get their rows back in the file's
// layout a tile at a time). The tied output stays: token lookups read its
// rows.
void interleaveForGeneration(InferenceModel& m) {
  if (bestKernelLevel() < KernelLevel::klAvx2) return;
  std::vector<QMat*> mats;
  for (LayerWeights& l : m.layers)
    for (QMat* w : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) mats.push_back(w);
  if (!m.config.tied) mats.push_back(&m.output);
  std::erase_if(mats, [](const QMat* w) { return !interleavableX8(w->type) || w->rows < 8 || w->own.size() > 0; });
  // The matrices move into anonymous memory advised for huge pages: with
  // the file mapping's 4 KiB pages, generation at four threads ran 6 to 16 %
  // slower. Each is copied a slice at a time, the slice's file pages
  // dropped at once, so that the process never holds much more than the
  // file. Where that memory is refused, they are laid out in the mapping's
  // own private copies of their pages.
  std::vector<uint8_t*> at;
  // Each matrix on a cache line of its own.
  const auto room = [](const QMat* w) { return (size_t(w->rows * w->rowBytes) + 63) & ~size_t(63); };
  size_t total = 0;
  for (const QMat* w : mats) total += room(w);
  m.relaid = AnonymousPages(total);
  const bool moved = m.relaid.data() != nullptr;
  uint8_t* next = m.relaid.data();
  for (QMat* w : mats) {
    uint8_t* p = moved ? next : m.gguf->mapping.writable(w->data, size_t(w->rows * w->rowBytes));
    if (p == nullptr) return;  // the file's layout serves as well, only slower
    at.push_back(p);
    next += room(w);
  }
  struct Job {
    std::vector<QMat*>& mats;
    std::vector<uint8_t*>& at;
    FileMapping* from;  // null: laid out in place
  } job{mats, at, moved ? &m.gguf->mapping : nullptr};
  parallelFor(
      int64_t(mats.size()),
      [](void* ctx, int64_t lo, int64_t hi, int64_t) {
        auto& j = *static_cast<Job*>(ctx);
        constexpr size_t kSlice = size_t(2) << 20;
        for (int64_t i = lo; i < hi; ++i) {
          const QMat& w = *j.mats[size_t(i)];
          uint8_t* to = j.at[size_t(i)];
          const size_t n = size_t(w.rows * w.rowBytes);
          if (j.from != nullptr)
            for (size_t o = 0; o < n; o += kSlice) {
              const size_t len = std::min(kSlice, n - o);
              std::memcpy(to + o, w.data + o, len);
              j.from->release(w.data + o, len);
            }
          interleaveRowsX8(w.type, to, w.rowBytes, w.rows);
        }
      },
      &job, 1);
  for (size_t i = 0; i < mats.size(); ++i) {
    mats[i]->data = at[i];
    mats[i]->interleaved8 = true;
  }
}

}  // namespace

const uint8_t* qmatRow(const QMat& w, int64_t r, uint8_t* scratch) {
  const uint8_t* row = w.data + r * w.rowBytes;
  if (!w.interleaved8 || r >= w.rows / 8 * 8) return row;
  plainRowX8(w.type, w.data + (r & ~int64_t(7)) * w.rowBytes, w.rowBytes, int(r & 7), scratch);
  return scratch;
}

const uint8_t* qmatRows(const QMat& w, int64_t r0, int64_t n, std::vector<uint8_t>& scratch) {
  const uint8_t* rows = w.data + r0 * w.rowBytes;
  if (!w.interleaved8) return rows;
  if (scratch.size() < size_t(n * w.rowBytes)) scratch.resize(size_t(n * w.rowBytes));
  for (int64_t r = 0; r < n; ++r) {
    const uint8_t* row = qmatRow(w, r0 + r, scratch.data() + r * w.rowBytes);
    if (row != scratch.data() + r * w.rowBytes) std::memcpy(scratch.data() + r * w.rowBytes, row, size_t(w.rowBytes));
  }
  return scratch.data();
}

void requireOpen(const InferenceModel& m) {
  if (m.closed.load()) throw ModelError("modèle fermé : " + displayableText(m.config.name));
}

int64_t archKey(const GgufFile& g, const std::string& arch, const std::string& key, int64_t def) {
  return getInt(g, arch + "." + key, def);
}

QMat qmat(const GgufFile& g, const std::string& name, bool optional) {
  QMat m;
  m.name = name;
  const GgufTensorInfo* ti = g.tensors.find(name);
  if (!ti) {
    if (optional) {
      m.type = GgmlType(0);
      return m;
    }
    throw ModelError("tenseur manquant : " + displayableText(name));
  }
  if (!isWeightType(ti->type))
    throw ModelError("format " + ggmlTypeName(ti->type) + " non pris en charge (" + displayableText(name) + ")");
  m.type = ti->type;
  m.cols = ti->dims.empty() ? 0 : ti->dims[0];
  const int64_t count = numElements(*ti);
  m.rows = ti->dims.size() <= 1 ? 1 : (m.cols > 0 ? count / m.cols : 0);
  m.rowBytes = rowBytes(m.type, m.cols);
  m.data = ti->data;
  if (!m.data) throw GgufError("tenseur absent : " + displayableText(name));
  return m;
}

std::vector<float> vec(const GgufFile& g, const std::string& name, bool optional) {
  if (!g.tensors.contains(name)) {
    if (optional) return {};
    throw ModelError("tenseur manquant : " + displayableText(name));
  }
  return tensorF32(g, name);
}

InferenceModelRef loadModel(const std::string& path, int64_t nThreads, bool verbose, bool streamLayout) {
  const auto start = std::chrono::steady_clock::now();
  if (nThreads != 0)
    setForwardThreads(nThreads);
  else if (numThreads() == 1)
    setForwardThreads(0);

  auto m = std::make_shared<InferenceModel>();
  m->path = path;
  m->gguf = openGguf(path);
  const GgufFile& g = *m->gguf;
  // The reader takes versions 2 to 4 with one layout, but a model's weights
  // are only trusted from a layout this engine writes.
  if (g.version > kNewestGgufVersion)
    throw ModelError("version GGUF non prise en charge : " + std::to_string(g.version) + " (versions 2 et 3 lues)");
  ModelConfig& c = m->config;
  c.arch = getStr(g, "general.architecture", "llama");
  c.name = getStr(g, "general.name", std::filesystem::path(path).filename().string());
  const bool known = c.arch == "llama" || c.arch == "mistral" || c.arch == "qwen2" || c.arch == "qwen3" ||
                     (c.arch == "granite" && !graniteHasScales(g));
  if (!known) throw ModelError("architecture non prise en charge : " + displayableText(c.arch) + kArchMessage);

  c.dim = archKey(g, c.arch, "embedding_length", 0);
  c.hidden = archKey(g, c.arch, "feed_forward_length", 0);
  c.nLayers = archKey(g, c.arch, "block_count", 0);
  c.nHeads = archKey(g, c.arch, "attention.head_count", 0);
  c.nKvHeads = archKey(g, c.arch, "attention.head_count_kv", c.nHeads);
  c.headDim = archKey(g, c.arch, "attention.key_length", c.dim / (c.nHeads < 2 ? 1 : c.nHeads));
  c.context = archKey(g, c.arch, "context_length", 2048);
  c.ropeBase = getFloat(g, c.arch + ".rope.freq_base", 10000.0);
  c.ropeDim = archKey(g, c.arch, "rope.dimension_count", c.headDim);
  c.eps = getFloat(g, c.arch + ".attention.layer_norm_rms_epsilon", 1e-5);
  c.neox = c.arch == "qwen2" || c.arch == "qwen3";

  m->tokenizer = tokenizerFromGguf(g);
  m->tokEmbd = qmat(g, "token_embd.weight", false);
  c.vocab = m->tokEmbd.rows;
  m->output = qmat(g, "output.weight", true);
  if (isEmpty(m->output)) {
    m->output = m->tokEmbd;
    c.tied = true;
  }
  m->outputNorm = vec(g, "output_norm.weight", false);
  for (int64_t i = 0; i < c.nLayers; ++i) {
    const std::string p = "blk." + std::to_string(i) + ".";
    LayerWeights l;
    l.attnNorm = vec(g, p + "attn_norm.weight", false);
    l.ffnNorm = vec(g, p + "ffn_norm.weight", false);
    l.wq = qmat(g, p + "attn_q.weight", false);
    l.wk = qmat(g, p + "attn_k.weight", false);
    l.wv = qmat(g, p + "attn_v.weight", false);
    l.wo = qmat(g, p + "attn_output.weight", false);
    l.wGate = qmat(g, p + "ffn_gate.weight", false);
    l.wUp = qmat(g, p + "ffn_up.weight", false);
    l.wDown = qmat(g, p + "ffn_down.weight", false);
    l.bq = vec(g, p + "attn_q.bias", true);
    l.bk = vec(g, p + "attn_k.bias", true);
    l.bv = vec(g, p + "attn_v.bias", true);
    l.qNorm = vec(g, p + "attn_q_norm.weight", true);
    l.kNorm = vec(g, p + "attn_k_norm.weight", true);
    m->layers.push_back(std::move(l));
  }
  if (c.hidden == 0 && !m->layers.empty()) c.hidden = m->layers[0].wUp.rows;

  checkConfig(c);
  checkFloatConfig(c);
  checkShapes(*m);
  checkFiniteWeights(*m);
  if (streamLayout) interleaveForGeneration(*m);

  const std::vector<float> factors = vec(g, "rope_freqs.weight", true);
  const int64_t count = c.ropeDim / 2;
  m->ropeFreqs.resize(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    double f = std::pow(c.ropeBase, double(i) * -2.0 / double(c.ropeDim));
    if (int64_t(factors.size()) == count) f /= double(factors[size_t(i)]);
    m->ropeFreqs[size_t(i)] = float(f);
    if (!std::isfinite(m->ropeFreqs[size_t(i)]))
      throw ModelError("fréquence de rotation non finie (rope_freqs.weight, " + displayableText(c.arch) +
                       ".rope.freq_base)");
  }

  if (verbose) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", secs);
    for (char* p = buf; *p; ++p)
      if (*p == ',') *p = '.';
    const std::string line = "[quorex] modèle " + c.name + " (" + c.arch + ") : " + modelNum(c.nLayers) +
                             " couches, dim " + modelNum(c.dim) + ", vocab " + modelNum(c.vocab) + ", " +
                             modelNum(numThreads()) + " threads, chargé en " + buf + " s\n";
    std::fputs(line.c_str(), stderr);
  }
  return m;
}

}  // namespace varno::llm
