// embed, perplexity and cosineSimilarity. Sums that decide the result
// (norms, log-sum-exp, the negative log-likelihood) run in float64; the
// pooled hidden state itself is summed in float32, token by token, like the
// activations it comes from.
#include "llm/model/embeddings.h"

#include <algorithm>
#include <cmath>

#include "llm/model/forward.h"
#include "llm/parallel/pool.h"
#include "llm/tokenizer/encode.h"

namespace varno::llm {

namespace {

constexpr int64_t kEmbedBatch = 32;
// A perplexity window goes through the model in batches of up to this many
// tokens. Rows off the int8 path (Q8_0, F16) are decoded once per batch, so
// batches of 32 spent a third of the time decoding; 512 holds a usual
// window whole for the price of its activations (nine rows of the widest
// layer per token: 100 MB for a 1B model).
constexpr int64_t kPerplexityBatch = 512;

// The negative log-likelihood of each position of a window: terms[i] for
// the token next[i] after logits row i.
struct NllJob {
  const float* logits;
  const int64_t* next;
  int64_t vocab;
  double* terms;
};

void nllTask(void* ctx, int64_t lo, int64_t hi, int64_t) {
  const NllJob& j = *static_cast<const NllJob*>(ctx);
  for (int64_t i = lo; i < hi; ++i) {
    const float* row = j.logits + i * j.vocab;
    const float mx = *std::max_element(row, row + j.vocab);
    double s = 0.0;
    for (int64_t v = 0; v < j.vocab; ++v) s += std::exp(double(row[v]) - double(mx));
    j.terms[i] = -(double(row[j.next[i]]) - double(mx) - std::log(s));
  }
}

}  // namespace

std::vector<float> embed(const InferenceModelRef& m, const std::string& text, int64_t nCtx) {
  InferenceContextRef c = newContext(m, nCtx, kEmbedBatch);
  std::vector<int64_t> tokens = encode(*m->tokenizer, text, true, false);
  if (int64_t(tokens.size()) > c->nCtx) tokens.resize(size_t(c->nCtx));
  const int64_t dim = m->config.dim;
  std::vector<float> sum(size_t(dim), 0.0f);
  for (size_t from = 0; from < tokens.size(); from += size_t(c->nBatch)) {
    const size_t to = std::min(tokens.size(), from + size_t(c->nBatch));
    eval(*c, std::vector<int64_t>(tokens.begin() + int64_t(from), tokens.begin() + int64_t(to)), false);
    // One batch per call, so finalHidden holds every token of the chunk.
    for (size_t t = 0; t < to - from; ++t) {
      const float* row = c->finalHidden.data() + t * size_t(dim);
      for (int64_t i = 0; i < dim; ++i) sum[size_t(i)] += row[i];
    }
  }
  double squares = 0.0;
  for (float v : sum) squares += double(v) * double(v);
  const auto factor = float(1.0 / std::max(std::sqrt(squares), 1e-12));
  for (float& v : sum) v *= factor;
  return sum;
}

double perplexity(const InferenceModelRef& m, const std::string& text, int64_t nCtx) {
  if (nCtx < 2)
    throw ModelError("perplexité : contexte de " + std::to_string(nCtx) + " token(s), au moins 2 nécessaires");
  // The windows are as long as the context really is: a model trained on
  // fewer positions than asked gets shorter windows, not a full context.
  // One context serves every window; reset empties it as a fresh one would.
  InferenceContextRef c = newContext(m, nCtx, std::min(nCtx, kPerplexityBatch));
  const int64_t window = c->nCtx;
  if (window < 2)
    throw ModelError("perplexité : contexte de " + std::to_string(window) + " token(s), au moins 2 nécessaires");
  const std::vector<int64_t> t = encode(*m->tokenizer, text, true, false);
  const int64_t n = int64_t(t.size()), vocab = m->config.vocab;
  double nll = 0.0;
  int64_t count = 0;
  std::vector<double> terms;
  for (int64_t start = 0; start < n - 1; start += window - 1) {
    const int64_t end = std::min(n, start + window);
    const std::vector<int64_t> win(t.begin() + start, t.begin() + end);
    reset(*c);
    const std::vector<float> logits = eval(*c, win, true);
    // Each position's log-sum-exp on the pool (sixteen million
    // exponentials for a window of 512 over a 32,000-token vocabulary, on
    // one core while the others waited), then the terms added in order, so
    // the sum is the same on any thread count.
    const int64_t positions = end - start - 1;
    terms.resize(size_t(positions));
    NllJob job{logits.data(), win.data() + 1, vocab, terms.data()};
    parallelFor(positions, nllTask, &job, 4);
    for (double term : terms) nll += term;
    count += positions;
  }
  return std::exp(nll / double(std::max<int64_t>(count, 1)));
}

double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  double dot = 0.0, sa = 0.0, sb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    dot += double(a[i]) * double(b[i]);
    sa += double(a[i]) * double(a[i]);
    sb += double(b[i]) * double(b[i]);
  }
  return dot / std::max(std::sqrt(sb) * std::sqrt(sa), 1e-12);
}

}  // namespace varno::llm
