// applyLora in two phases: every pair of the file is checked against its
// matrix and decoded first, and only then, under the forward-pass lock, are
// the adapters attached. A decoding failure half-way would otherwise leave
// the model half-adapted, which gives plausible but wrong output.
#include "llm/model/lora.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "base/text.h"
#include "llm/model/forward.h"

namespace varno::llm {

namespace {

// Every matrix that can take an adapter, in attach order: the seven of each
// block, then the output unless it is the embedding matrix.
std::vector<QMat*> loraTargets(InferenceModel& m) {
  std::vector<QMat*> out;
  for (LayerWeights& l : m.layers)
    for (QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) out.push_back(q);
  if (!m.config.tied) out.push_back(&m.output);
  return out;
}

std::string loraNum(int64_t v) { return std::to_string(v); }

[[noreturn]] void loraShapeError(const QMat& w, const std::string& detail) {
  throw ModelError("adaptateur LoRA invalide pour " + displayableText(w.name) + " : " + detail);
}

// The number of values a tensor must hold, a × b, or an error naming w
// when the product does not fit.
int64_t loraExpected(const QMat& w, int64_t a, int64_t b, const char* what) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) loraShapeError(w, std::string(what) + " : dimensions hors limites");
  return r;
}

// The adapter of w from its two tensors, checked so that the matrix product
// reads only inside A and B.
LoraAdapterRef loraRead(const GgufFile& f, const std::string& path, const QMat& w, const GgufTensorInfo& ta,
                        const GgufTensorInfo& tb, double alpha) {
  if (ta.dims.size() < 2)
    loraShapeError(w, "lora_a a " + loraNum(int64_t(ta.dims.size())) + " dimension(s), au moins 2 attendues");
  const int64_t rank = ta.dims[1];
  if (rank < 1) loraShapeError(w, "rang " + loraNum(rank) + ", au moins 1 attendu");
  const int64_t wantA = loraExpected(w, rank, w.cols, "lora_a");
  const int64_t wantB = loraExpected(w, w.rows, rank, "lora_b");
  const int64_t haveA = numElements(ta), haveB = numElements(tb);
  if (haveA != wantA)
    loraShapeError(w, "lora_a contient " + loraNum(haveA) + " valeurs, " + loraNum(wantA) + " attendues (rang " +
                          loraNum(rank) + " × " + loraNum(w.cols) + " colonnes)");
  if (haveB != wantB)
    loraShapeError(w, "lora_b contient " + loraNum(haveB) + " valeurs, " + loraNum(wantB) + " attendues (" +
                          loraNum(w.rows) + " lignes × rang " + loraNum(rank) + ")");
  auto ad = std::make_shared<LoraAdapter>();
  ad->rank = rank;
  ad->a = tensorF32(f, ta.name);
  ad->b = tensorF32(f, tb.name);
  requireFiniteLora(ad->a, ta.name, path);
  requireFiniteLora(ad->b, tb.name, path);
  ad->scale = float(alpha / double(rank));
  requireFiniteCorrection(ad->a, ad->b, rank, w.cols, ad->scale, w.name, path);
  return ad;
}

}  // namespace

std::string loraNoMatchMessage(const GgufFile& f, const std::string& path, const std::string& model) {
  int64_t pairs = 0;
  for (const auto& [name, ti] : f.tensors)
    if (name.ends_with(".lora_a") && f.tensors.contains(name.substr(0, name.size() - 7) + ".lora_b")) ++pairs;
  if (pairs == 0 && f.tensors.contains("token_embd.weight"))
    return "adaptateur LoRA refusé : « " + path + " » est un modèle, pas un adaptateur (il contient token_embd.weight)";
  if (pairs == 0)
    return "adaptateur LoRA refusé : « " + path + " » ne contient aucune paire de tenseurs lora_a et lora_b";
  return "adaptateur LoRA refusé : « " + path + " » : aucune de ses " + loraNum(pairs) +
         " paires lora_a et lora_b ne correspond à une matrice du modèle « " + model + " »";
}

double loraAlpha(const GgufFile& f, const std::string& path) {
  const double alpha = getFloat(f, "adapter.lora.alpha", 16.0);
  // The scale alpha / rank is a float32: an alpha past its range overflows.
  if (std::isfinite(alpha) && alpha > 0 && alpha <= double(std::numeric_limits<float>::max())) return alpha;
  const std::string shown = std::isnan(alpha)   ? "NaN"
                            : std::isinf(alpha) ? (alpha > 0 ? "+inf" : "-inf")
                                                : [&] {
                                                    std::ostringstream s;
                                                    s << alpha;
                                                    return s.str();
                                                  }();
  throw ModelError("adaptateur LoRA refusé : « " + displayableText(path) + " » : adapter.lora.alpha vaut " + shown +
                   " (un nombre positif d'au plus 3.4e38 est attendu)");
}

void requireFiniteLora(const std::vector<float>& values, const std::string& tensor, const std::string& path) {
  for (float x : values)
    if (!std::isfinite(x))
      throw ModelError("adaptateur LoRA refusé : « " + displayableText(path) + " » : " + displayableText(tensor) +
                       " contient une valeur non finie");
}

void requireFiniteCorrection(const std::vector<float>& a, const std::vector<float>& b, int64_t rank, int64_t cols,
                             float scale, const std::string& weight, const std::string& path) {
  // Each row's bound, sum over j of |B[i][j] · scale| · max |A[j]|, spares
  // computing rows × cols × rank products for every sound adapter; only a
  // row whose bound nears the float32 range is computed, in the merge's
  // own order of operations.
  std::vector<double> aMax(size_t(rank), 0.0);
  for (int64_t j = 0; j < rank; ++j)
    for (int64_t u = 0; u < cols; ++u)
      aMax[size_t(j)] = std::max(aMax[size_t(j)], double(std::fabs(a[size_t(j * cols + u)])));
  const int64_t rows = int64_t(b.size()) / rank;
  std::vector<float> row;
  for (int64_t i = 0; i < rows; ++i) {
    double bound = 0;
    for (int64_t j = 0; j < rank; ++j) bound += std::fabs(double(b[size_t(i * rank + j)] * scale)) * aMax[size_t(j)];
    if (bound < double(std::numeric_limits<float>::max()) / 2) continue;
    row.assign(size_t(cols), 0.0f);
    bool finite = true;
    for (int64_t j = 0; j < rank; ++j) {
      const float x = b[size_t(i * rank + j)] * scale;
      finite = finite && std::isfinite(x);
      for (int64_t u = 0; u < cols; ++u) row[size_t(u)] += a[size_t(j * cols + u)] * x;
    }
    for (float v : row) finite = finite && std::isfinite(v);
    if (!finite)
      throw ModelError("adaptateur LoRA refusé : « " + displayableText(path) + " » : la correction de " +
                       displayableText(weight) + " (alpha / rang × lora_b · lora_a) dépasse les nombres finis");
  }
}

void applyLora(InferenceModel& m, const std::string& path) {
  requireOpen(m);
  GgufFileRef f = openGguf(path);
  const double alpha = loraAlpha(*f, path);
  std::vector<std::pair<QMat*, LoraAdapterRef>> ready;
  for (QMat* w : loraTargets(m)) {
    const GgufTensorInfo* ta = f->tensors.find(w->name + ".lora_a");
    const GgufTensorInfo* tb = f->tensors.find(w->name + ".lora_b");
    if (ta == nullptr || tb == nullptr) continue;
    ready.emplace_back(w, loraRead(*f, path, *w, *ta, *tb, alpha));
  }
  // A file that covers no matrix would change nothing while reporting
  // success: a model file given by mistake, or an adapter of another model.
  if (ready.empty()) throw ModelError(loraNoMatchMessage(*f, path, m.config.name));
  {
    auto lock = lockForwardPass();
    requireOpen(m);
    for (auto& [w, ad] : ready) w->lora = std::move(ad);
  }
  close(*f);
}

void removeLora(InferenceModel& m) {
  auto lock = lockForwardPass();
  for (LayerWeights& l : m.layers)
    for (QMat* q : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wGate, &l.wUp, &l.wDown}) q->lora.reset();
  m.output.lora.reset();
}

void close(InferenceModel& m) {
  auto lock = lockForwardPass();
  if (m.closed.load()) return;
  m.closed.store(true);
  if (m.gguf) close(*m.gguf);
  m.relaid.reset();
}

}  // namespace varno::llm
