// generateText; see generate.h.
//
// The token choice goes through nngen::pickToken, a small stand-in with the
// settings generation uses (temperature, top-k 40, top-p 0.95, min-p 0, no
// penalty, its own generator seeded once): the engine's sampler takes its
// place once it is part of llm/, with the same settings.
#include "train/nn/generate.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/errors.h"
#include "llm/model/forward.h"
#include "llm/tokenizer/encode.h"

namespace varno::train {

namespace nngen {

struct Picker {
  double temperature;
  RandomState rng;
};

int64_t pickToken(Picker& s, const float* logits, int64_t n) {
  if (n <= 0) return 0;
  if (!(s.temperature > 0.0)) {
    int64_t best = 0;
    for (int64_t i = 1; i < n; ++i)
      if (logits[i] > logits[best]) best = i;
    return best;
  }
  std::vector<int64_t> ids(static_cast<size_t>(n));
  std::iota(ids.begin(), ids.end(), int64_t(0));
  const auto higher = [&](int64_t a, int64_t b) { return logits[a] > logits[b] || (logits[a] == logits[b] && a < b); };
  const size_t k = std::min<size_t>(40, ids.size());
  std::partial_sort(ids.begin(), ids.begin() + ptrdiff_t(k), ids.end(), higher);
  ids.resize(k);
  std::vector<double> p(k);
  const double top = double(logits[ids[0]]) / s.temperature;
  double total = 0.0;
  for (size_t i = 0; i < k; ++i) total += p[i] = std::exp(double(logits[ids[i]]) / s.temperature - top);
  size_t keep = k;
  double cum = 0.0;
  for (size_t i = 0; i < k; ++i) {
    p[i] /= total;
    cum += p[i];
    if (cum >= 0.95) {
      keep = i + 1;
      break;
    }
  }
  double mass = 0.0;
  for (size_t i = 0; i < keep; ++i) mass += p[i];
  const double u = s.rng.uniform() * mass;
  double acc = 0.0;
  for (size_t i = 0; i < keep; ++i) {
    acc += p[i];
    if (u < acc) return ids[i];
  }
  return ids[keep - 1];
}

// Restores the thread's gradient switch on every way out.
struct GradOff {
  bool saved = gradEnabled;
  GradOff() { gradEnabled = false; }
  ~GradOff() { gradEnabled = saved; }
  GradOff(const GradOff&) = delete;
  GradOff& operator=(const GradOff&) = delete;
};

}  // namespace nngen

std::string generateText(const Transformer& m, const std::string& prompt, int64_t maxNew, int64_t seed, bool addBos,
                         double temperature) {
  if (!m.tok) throw ValueError("generateText : le modèle n'a pas de tokeniseur");
  const llm::Tokenizer& tok = *m.tok;
  std::vector<int64_t> ids = llm::encode(tok, prompt, addBos && tok.bos >= 0, true);
  if (ids.empty()) ids.push_back(std::max<int64_t>(tok.bos, 0));
  nngen::Picker picker{temperature, RandomState::seeded(seed)};
  nngen::GradOff off;
  std::vector<int64_t> generated;
  const int64_t ctx = std::max<int64_t>(m.config.context, 1);
  while (int64_t(generated.size()) < maxNew) {
    const size_t from = int64_t(ids.size()) > ctx ? ids.size() - size_t(ctx) : 0;
    std::vector<int64_t> window(ids.begin() + ptrdiff_t(from), ids.end());
    const int64_t T = int64_t(window.size());
    std::vector<float> last;
    {
      auto lock = llm::lockForwardPass();
      TensorRef logits = forward(m, window, 1, T);
      const int64_t V = cols(*logits);
      last.assign(logits->data.end() - V, logits->data.end());
    }
    const int64_t t = nngen::pickToken(picker, last.data(), int64_t(last.size()));
    if (tok.eogIds.count(t)) break;
    ids.push_back(t);
    generated.push_back(t);
  }
  return llm::decode(tok, generated, false);
}

}  // namespace varno::train
