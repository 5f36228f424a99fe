// generateText; see generate.h.
//
// Tokens are chosen by the engine's sampler with the settings generation
// uses: the caller's temperature and seed, top-k 40, top-p 0.95, min-p 0
// and no penalty or bias. Its history is never fed, so penalties play no
// part whatever they were.
#include "train/nn/generate.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/errors.h"
#include "llm/model/forward.h"
#include "llm/sampler.h"
#include "llm/tokenizer/encode.h"

namespace varno::train {

namespace nngen {

llm::SamplingParams generationSampling(double temperature, int64_t seed) {
  llm::SamplingParams p;
  p.temperature = temperature;
  p.seed = seed;
  p.topK = 40;
  p.topP = 0.95;
  p.minP = 0.0;
  p.repeatPenalty = 1.0;
  p.repeatLastN = 0;
  p.presencePenalty = 0.0;
  p.frequencyPenalty = 0.0;
  return p;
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
  llm::SamplerRef sampler = llm::newSampler(nngen::generationSampling(temperature, seed));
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
    const int64_t t = llm::sample(*sampler, std::span<const float>(last));
    if (tok.eogIds.count(t)) break;
    ids.push_back(t);
    generated.push_back(t);
  }
  return llm::decode(tok, generated, false);
}

}  // namespace varno::train
